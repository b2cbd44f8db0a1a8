/* Core Foundation plug-ins: a plug-in is a bundle (CFPlugInRef is a
 * CFBundleRef), and the process keeps a count of live instances per factory.
 *
 * A plug-in's factory function makes an instance for a requested type and
 * registers it with CFPlugInAddInstanceForFactory; the instance removes
 * itself with CFPlugInRemoveInstanceForFactory when its last reference goes.
 * The counts are process-wide and thread-safe; removing more than was added
 * leaves the count at 0.
 */
#ifndef CHROMA_CFPLUGIN_H
#define CHROMA_CFPLUGIN_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFUUID.h>

CF_EXTERN_C_BEGIN

typedef struct __CFBundle *CFPlugInRef;

/* Info-dictionary keys of plug-ins: factory UUID string -> function name,
 * and type UUID string -> array of factory UUID strings. */
CF_EXPORT const CFStringRef kCFPlugInFactoriesKey;
CF_EXPORT const CFStringRef kCFPlugInTypesKey;

typedef void *(*CFPlugInFactoryFunction)(CFAllocatorRef allocator, CFUUIDRef typeUUID);

CF_EXPORT CFTypeID CFPlugInGetTypeID(void);

/* The host side. CFPlugInCreate makes the bundle (CFBundleCreate) of a
 * plug-in; the plug-in's info dictionary lists its factories and types. */
CF_EXPORT CFPlugInRef CFPlugInCreate(CFAllocatorRef allocator, CFURLRef plugInURL);
CF_EXPORT CFBundleRef CFPlugInGetBundle(CFPlugInRef plugIn);
/* The factories (new array of UUIDs, caller releases) that the live
 * plug-in bundles list for the type, in bundle creation order. */
CF_EXPORT CFArrayRef CFPlugInFindFactoriesForPlugInType(CFUUIDRef typeUUID);
/* Loads the plug-in that lists the factory for the type, finds the factory
 * function named in its CFPlugInFactories and calls it with allocator and
 * typeUUID. NULL when no live plug-in lists the factory under the type in
 * its CFPlugInTypes, or the function is missing. UUID strings of info
 * dictionaries are matched as UUIDs (either case). */
CF_EXPORT void *CFPlugInInstanceCreate(CFAllocatorRef allocator, CFUUIDRef factoryUUID, CFUUIDRef typeUUID);

CF_EXPORT void CFPlugInAddInstanceForFactory(CFUUIDRef factoryID);
CF_EXPORT void CFPlugInRemoveInstanceForFactory(CFUUIDRef factoryID);

CF_EXTERN_C_END

#endif
