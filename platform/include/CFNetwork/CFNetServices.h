/* CFNetwork Bonjour services: resolving a named service to its addresses. */
#ifndef CHROMA_CFNETSERVICES_H
#define CHROMA_CFNETSERVICES_H

#include <CoreFoundation/CoreFoundation.h>

CF_EXTERN_C_BEGIN

typedef struct __CFNetService *CFNetServiceRef;

/* Domain of the error records filled by the calls below. */
enum { kCFStreamErrorDomainNetServices = 10 };

typedef enum {
  kCFNetServicesErrorUnknown = -72000L,
  kCFNetServicesErrorCollision = -72001L,
  kCFNetServicesErrorNotFound = -72002L,
  kCFNetServicesErrorInProgress = -72003L,
  kCFNetServicesErrorBadArgument = -72004L,
  kCFNetServicesErrorCancel = -72005L,
  kCFNetServicesErrorInvalid = -72006L,
  kCFNetServicesErrorTimeout = -72007L
} CFNetServicesError;

CF_EXPORT CFTypeID CFNetServiceGetTypeID(void);

/* A service named name of type serviceType ("_ipp._tcp") in domain ("local").
 * port is the port to announce, 0 for a service that is only resolved. */
CF_EXPORT CFNetServiceRef CFNetServiceCreate(CFAllocatorRef alloc, CFStringRef domain, CFStringRef serviceType,
                                             CFStringRef name, SInt32 port);

/* Resolves the service synchronously. True when it was resolved within
 * timeout seconds (no limit when timeout <= 0); otherwise false and, when
 * error is given, the reason in domain kCFStreamErrorDomainNetServices
 * (kCFNetServicesErrorTimeout when the time ran out).
 *
 * Backed by the mDNS daemon of the system bus; the addresses resolved are
 * IPv4 socket addresses. */
CF_EXPORT Boolean CFNetServiceResolveWithTimeout(CFNetServiceRef theService, CFTimeInterval timeout,
                                                 CFStreamError *error);

/* The resolved socket addresses, an array of CFData each holding a socket
 * address (struct sockaddr_in with the service's port); null before a
 * successful resolution. Not handed over. */
CF_EXPORT CFArrayRef CFNetServiceGetAddressing(CFNetServiceRef theService);

/* The host name the service runs on ("printer.local."), null before a
 * successful resolution. Not handed over. */
CF_EXPORT CFStringRef CFNetServiceGetTargetHost(CFNetServiceRef theService);

CF_EXPORT CFStringRef CFNetServiceGetDomain(CFNetServiceRef theService);
CF_EXPORT CFStringRef CFNetServiceGetType(CFNetServiceRef theService);
CF_EXPORT CFStringRef CFNetServiceGetName(CFNetServiceRef theService);

CF_EXTERN_C_END

#endif
