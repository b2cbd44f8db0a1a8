// Test hooks of the platform layer: the plug-in instance registry.
#ifndef CHROMA_TESTING_PLUGININSTANCES_H
#define CHROMA_TESTING_PLUGININSTANCES_H

#include <CoreFoundation/CFUUID.h>

CF_EXTERN_C_BEGIN

// How many instances are registered for the factory (0 when none or NULL).
CF_EXPORT CFIndex CFTestingPlugInInstanceCount(CFUUIDRef factoryID);

CF_EXTERN_C_END

#endif
