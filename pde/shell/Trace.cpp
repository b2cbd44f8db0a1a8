// Trace-line writers of the pane.
//
// Each line is one formatted write followed by a flush, so lines written from
// the pane thread and the connection thread never sit in a buffer.
#include "Trace.h"

#include <cstdio>

namespace {

// A missing text is written as nothing rather than handed to printf.
const char *OrEmpty(const char *text) { return text ? text : ""; }

}  // namespace

// PDE_DebugMessage: text and number.
void PDE_DebugMessage(const char *text, int number) {
  std::fprintf(stdout, "%s (%d)\n", OrEmpty(text), number);
  std::fflush(stdout);
}

// PDE_DebugMessageWithCFObject: text on standard output, object through CFShow.
void PDE_DebugMessageWithCFObject(const char *text, CFTypeRef object) {
  std::fprintf(stdout, "%s ", OrEmpty(text));
  std::fflush(stdout);
  CFShow(object);
}

// PDE_DebugMessageWithChars: text and a second text.
void PDE_DebugMessageWithChars(const char *text, const char *second) {
  std::fprintf(stdout, "%s %s\n", OrEmpty(text), OrEmpty(second));
  std::fflush(stdout);
}
