/* Nibs: interface files of a bundle's resources, from which windows and the
 * menu bar are made. The format is described in platform/HIToolbox/README.md
 * (a property list "<name>.nib" in the bundle's Resources, its texts
 * localized through the string table "<name>.strings"). */
#ifndef CHROMA_HITOOLBOX_IBCARBONRUNTIME_H
#define CHROMA_HITOOLBOX_IBCARBONRUNTIME_H

#include <CoreFoundation/CFBundle.h>
#include <HIToolbox/MacWindows.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueIBNibRef *IBNibRef;

enum {
  kIBCarbonRuntimeCantFindNibFile = -10960,
  kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
  kIBCarbonRuntimeCantFindObject = -10962
};

/* Opens the nib inNibName of the bundle (the caller disposes of it). No such
 * file: kIBCarbonRuntimeCantFindNibFile; a file that is not a nib:
 * kIBCarbonRuntimeObjectNotOfRequestedType. */
CF_EXPORT OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName, IBNibRef *outNibRef);
/* The same, in the main bundle. */
CF_EXPORT OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef *outNibRef);
CF_EXPORT void DisposeNibReference(IBNibRef inNibRef);

/* Makes the named window, hidden (the caller disposes of it). Not in the
 * nib: kIBCarbonRuntimeCantFindObject; a description that cannot be built:
 * kIBCarbonRuntimeObjectNotOfRequestedType; no display:
 * windowManagerInternalErr. */
CF_EXPORT OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef *outWindow);
/* Makes the named menu bar the application's: every window of the
 * application shows it above its content. */
CF_EXPORT OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName);

CF_EXTERN_C_END

#endif
