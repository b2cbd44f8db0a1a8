// Trace lines of the printer utility.
#include "UtilityTrace.h"

#include <cstdio>

void DebugMessageChar(const char *text, int number) {
  std::printf("%s (%d)\n", text, number);
  std::fflush(stdout);
}

void DebugMessageString(CFStringRef string) { CFShow(string); }
