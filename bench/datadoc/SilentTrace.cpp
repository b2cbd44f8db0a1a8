// Trace-line writers that write nothing, for the benchmark that times the
// readers without their trace lines: linked in place of the pane's writers.
#include "Trace.h"

void PDE_DebugMessage(const char *, int) {}

void PDE_DebugMessageWithCFObject(const char *, CFTypeRef) {}

void PDE_DebugMessageWithChars(const char *, const char *) {}
