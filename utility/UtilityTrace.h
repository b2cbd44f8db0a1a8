// Trace lines of the printer utility.
#ifndef CHROMA_UTILITY_TRACE_H
#define CHROMA_UTILITY_TRACE_H

#include <CoreFoundation/CoreFoundation.h>

// "%s (%d)\n" on standard output, flushed at once.
void DebugMessageChar(const char *text, int number);
// The string as CFShow prints it (standard error).
void DebugMessageString(CFStringRef string);

#endif
