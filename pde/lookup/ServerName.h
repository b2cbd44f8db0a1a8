// The print server's name, derived from the current printer's device URI.
#ifndef CHROMA_SERVERNAME_H
#define CHROMA_SERVERNAME_H

#include <ApplicationServices/ApplicationServices.h>

#include <netinet/in.h>

// Status of every failure to find a server name.
enum { kServerNameNotFound = 350 };

// Statuses of LookupHostAddress (the values are the system's own, whatever
// the C library's errno numbers are).
enum { kLookupMissingArgument = 22, kLookupHostNotFound = 65 };

// For an "mdns" queue the IPv4 address of its Bonjour service in dotted
// decimal; for a "pap" queue the longest underscore-delimited prefix of the
// printer name that resolves as a host, else the name less its last
// underscore part, else the whole name. 0 and a new string in *serverName
// (the caller releases it), or kServerNameNotFound with *serverName untouched.
OSStatus CreateServernameFromPrinterInfo(PMPrinter printer, CFStringRef *serverName);

// Resolves hostName (a numeric IPv4 address or a host name) into *address:
// 0 found, kLookupMissingArgument (22), or kLookupHostNotFound (65) when it
// is neither numeric nor a known host. The port stays 0.
int LookupHostAddress(const char *hostName, struct sockaddr_in *address);

#endif
