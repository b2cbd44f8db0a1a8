// Server-name discovery: Bonjour service resolution for "mdns" queues and
// host-name prefixes of the printer name for "pap" queues.
#include "ServerName.h"

#include <CFNetwork/CFNetServices.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "Trace.h"

namespace {

// Seconds a Bonjour resolution may take.
const CFTimeInterval kServiceResolveTimeout = 2.0;

// ---------------------------------------------------------------- ServerNameFromService
// The IPv4 address of the Bonjour service named by
// the URI's host name, or null.
CFStringRef ServerNameFromService(CFURLRef uri) {
  CFStringRef hostName = CFURLCopyHostName(uri);
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. printerHostname", hostName);
  if (!hostName) return nullptr;

  CFArrayRef pieces = CFStringCreateArrayBySeparatingStrings(kCFAllocatorDefault, hostName, CFSTR("."));
  CFRelease(hostName);
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. pieces", pieces);
  if (!pieces) return nullptr;
  if (CFArrayGetCount(pieces) < 4) {
    CFRelease(pieces);
    return nullptr;
  }

  // name.type-label.protocol-label.domain.
  CFStringRef namePiece = static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces, 0));
  CFStringRef serviceName = CFURLCreateStringByReplacingPercentEscapes(kCFAllocatorDefault, namePiece, CFSTR(""));
  // The URL gives its host name with the escapes already replaced, so a "%"
  // that starts no escape ("100% Colour", from "100%25%20Colour") is the
  // name's own.
  if (!serviceName) serviceName = CFStringCreateCopy(kCFAllocatorDefault, namePiece);
  CFStringRef serviceType = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@.%@"),
                                                     CFArrayGetValueAtIndex(pieces, 1),
                                                     CFArrayGetValueAtIndex(pieces, 2));
  CFStringRef serviceDomain = static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces, 3));
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. serviceName", serviceName);
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. serviceType", serviceType);
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. serviceDomain", serviceDomain);

  CFStringRef serverName = nullptr;
  CFNetServiceRef service =
      serviceName ? CFNetServiceCreate(kCFAllocatorDefault, serviceDomain, serviceType, serviceName, 0) : nullptr;
  CFStreamError error = {0, 0};
  if (!service) {
    // A service name whose percent escapes do not decode names no service.
    PDE_DebugMessageWithChars("CreateServernameFromPrinterInfo. Failed to resolve Service", strerror(EINVAL));
  } else if (CFNetServiceResolveWithTimeout(service, kServiceResolveTimeout, &error)) {
    PDE_DebugMessage("CreateServernameFromPrinterInfo. Service was successfully resolved", 0);
    CFArrayRef addresses = CFNetServiceGetAddressing(service);
    if (addresses && CFArrayGetCount(addresses) > 0) {
      CFDataRef first = static_cast<CFDataRef>(CFArrayGetValueAtIndex(addresses, 0));
      struct sockaddr_in address;
      // Only an IPv4 address can be given in dotted decimal.
      if (CFDataGetLength(first) >= static_cast<CFIndex>(sizeof address)) {
        std::memcpy(&address, CFDataGetBytePtr(first), sizeof address);
        if (address.sin_family == AF_INET) {
          serverName = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%s"), inet_ntoa(address.sin_addr));
          PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. Service was successfully resolved",
                                       serverName);
        }
      }
    }
  } else {
    PDE_DebugMessageWithChars("CreateServernameFromPrinterInfo. Failed to resolve Service", strerror(error.error));
  }
  if (service) CFRelease(service);
  if (serviceName) CFRelease(serviceName);
  CFRelease(serviceType);
  CFRelease(pieces);
  return serverName;
}

// ---------------------------------------------------------------- ServerNameFromPrinterName
// The longest prefix of the printer name (the
// path's first segment) before an underscore that resolves as a host; else
// the name without its last underscore part; else the whole name.
CFStringRef ServerNameFromPrinterName(CFStringRef path) {
  CFArrayRef pieces = CFStringCreateArrayBySeparatingStrings(kCFAllocatorDefault, path, CFSTR("/"));
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. pieces", pieces);
  if (!pieces) return nullptr;
  if (CFArrayGetCount(pieces) < 2) {
    CFRelease(pieces);
    return nullptr;
  }
  CFStringRef printerName = static_cast<CFStringRef>(CFArrayGetValueAtIndex(pieces, 1));

  CFStringRef serverName = nullptr;
  const CFRange lastUnderscore = CFStringFind(printerName, CFSTR("_"), kCFCompareBackwards);
  CFRange underscore = lastUnderscore;
  while (underscore.location != kCFNotFound && !serverName) {
    CFStringRef candidate =
        CFStringCreateWithSubstring(kCFAllocatorDefault, printerName, CFRangeMake(0, underscore.location));
    PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. Try to resolve hostname", candidate);
    char hostName[256];
    if (!CFStringGetCString(candidate, hostName, sizeof hostName, kCFStringEncodingUTF8)) {
      PDE_DebugMessage("CreateServernameFromPrinterInfo. failed to resolve hostname - cannot convert the hostname", 0);
    } else {
      struct sockaddr_in address;
      int status = LookupHostAddress(hostName, &address);
      if (status == 0) {
        serverName = CFStringCreateCopy(kCFAllocatorDefault, candidate);
      } else {
        PDE_DebugMessage("CreateServernameFromPrinterInfo. failed to resolve hostname", status);
      }
    }
    // The candidate is a prefix of the name: the next underscore to the left.
    underscore = CFStringFind(candidate, CFSTR("_"), kCFCompareBackwards);
    CFRelease(candidate);
  }

  if (!serverName) {
    if (lastUnderscore.location != kCFNotFound) {
      serverName =
          CFStringCreateWithSubstring(kCFAllocatorDefault, printerName, CFRangeMake(0, lastUnderscore.location));
      PDE_DebugMessageWithCFObject(
          "CreateServernameFromPrinterInfo. ServerName is taken by removing last underscore:", serverName);
    } else {
      serverName = CFStringCreateCopy(kCFAllocatorDefault, printerName);
      PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. ServerName is as is from the printer name:",
                                   serverName);
    }
  }
  CFRelease(pieces);
  return serverName;
}

}  // namespace

// ---------------------------------------------------------------- CreateServernameFromPrinterInfo
// The server name for the printer's queue.
OSStatus CreateServernameFromPrinterInfo(PMPrinter printer, CFStringRef *serverName) {
  CFURLRef uri = nullptr;
  if (PMPrinterCopyDeviceURI(printer, &uri) != kPMNoError || !uri) {
    PDE_DebugMessage("CreateServernameFromPrinterInfo. Failed to get device URL from the PMPrinter",
                     kServerNameNotFound);
    return kServerNameNotFound;
  }
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. CFURL from printer info", uri);

  CFStringRef path = CFURLCopyPath(uri);
  if (!path) {
    PDE_DebugMessage("CreateServernameFromPrinterInfo. Failed to get path from the Printer URL", kServerNameNotFound);
    CFRelease(uri);
    return kServerNameNotFound;
  }
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. URL path from printer info", path);

  CFStringRef scheme = CFURLCopyScheme(uri);
  CFStringRef name = nullptr;
  if (scheme && CFEqual(scheme, CFSTR("mdns"))) {
    name = ServerNameFromService(uri);
  } else if (scheme && CFEqual(scheme, CFSTR("pap"))) {
    name = ServerNameFromPrinterName(path);
  }
  if (scheme) CFRelease(scheme);
  CFRelease(path);
  CFRelease(uri);

  if (!name) {
    PDE_DebugMessage("CreateServernameFromPrinterInfo. Failed to get Server name", 0);
    return kServerNameNotFound;
  }
  if (serverName) {
    *serverName = name;
  }
  PDE_DebugMessageWithCFObject("CreateServernameFromPrinterInfo. ServerName ", name);
  if (!serverName) CFRelease(name);
  return 0;
}

// ---------------------------------------------------------------- LookupHostAddress
// Numeric IPv4 text first, then the host resolver.
int LookupHostAddress(const char *hostName, struct sockaddr_in *address) {
  if (!hostName || !address) return kLookupMissingArgument;
  std::memset(address, 0, sizeof *address);

  // inet_addr cannot tell 255.255.255.255 from a failed parse, so that text
  // goes to the resolver, which knows it too.
  address->sin_addr.s_addr = inet_addr(hostName);
  if (address->sin_addr.s_addr != INADDR_NONE) {
    address->sin_family = AF_INET;
    return 0;
  }

  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(hostName, nullptr, &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    return kLookupHostNotFound;
  }
  const struct sockaddr_in *first = reinterpret_cast<const struct sockaddr_in *>(found->ai_addr);
  address->sin_family = static_cast<sa_family_t>(found->ai_family);
  address->sin_addr = first->sin_addr;
  freeaddrinfo(found);
  return 0;
}
