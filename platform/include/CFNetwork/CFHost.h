/* CFNetwork host references: a host name to connect to. */
#ifndef CHROMA_CFHOST_H
#define CHROMA_CFHOST_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef struct __CFHost *CFHostRef;

CF_EXPORT CFTypeID CFHostGetTypeID(void);
/* A host reference for a name (Create rule). The name is resolved when a
   connection to the host is opened; null when hostname is null or empty. */
CF_EXPORT CFHostRef CFHostCreateWithName(CFAllocatorRef allocator, CFStringRef hostname);

CF_EXTERN_C_END

#endif
