// Trace lines of the pane: every line is written at once and flushed.
#ifndef CHROMA_TRACE_H
#define CHROMA_TRACE_H

#include <CoreFoundation/CoreFoundation.h>

// Number form: "<text> (<number>)\n" on standard output.
void PDE_DebugMessage(const char *text, int number);

// Object form: "<text> " on standard output, then the object as CFShow prints
// it (its null form for null) on standard error.
void PDE_DebugMessageWithCFObject(const char *text, CFTypeRef object);

// Text form: "<text> <second>\n" on standard output.
void PDE_DebugMessageWithChars(const char *text, const char *second);

#endif
