// Test hooks of the platform layer: how many CF objects are alive.
//
// A test reads the count before an operation and after releasing what it
// made; equal counts show the operation released every object it created.
// Immortal objects (constant strings, shared Booleans) are never counted.
#ifndef CHROMA_TESTING_LIVEOBJECTS_H
#define CHROMA_TESTING_LIVEOBJECTS_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

// Number of CF objects created and not yet destroyed, all types together.
CF_EXPORT CFIndex CFTestingLiveObjectCount(void);
// The same, for one type identifier.
CF_EXPORT CFIndex CFTestingLiveObjectCountOfType(CFTypeID type);

CF_EXTERN_C_END

#endif
