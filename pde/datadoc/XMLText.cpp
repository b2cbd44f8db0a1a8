// Escaping and indentation for the document writers.
#include "XMLText.h"

namespace {

// The replacement of one character, or null when it stays as it is.
const char *EntityFor(UniChar c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

void AppendASCII(CFMutableStringRef out, const char *text) {
  UniChar units[8];
  CFIndex n = 0;
  while (text[n] != '\0') {
    units[n] = static_cast<UniChar>(text[n]);
    ++n;
  }
  CFStringAppendCharacters(out, units, n);
}

}  // namespace

// AppendXMLEscaped: copy in chunks, breaking each chunk at the characters
// that need an entity, so long values cost one pass and few appends.
void AppendXMLEscaped(CFMutableStringRef out, CFStringRef text) {
  if (text == NULL) return;
  const CFIndex length = CFStringGetLength(text);
  UniChar chunk[1024];
  for (CFIndex start = 0; start < length;) {
    CFIndex n = length - start < 1024 ? length - start : 1024;
    CFStringGetCharacters(text, CFRangeMake(start, n), chunk);
    CFIndex run = 0;
    for (CFIndex i = 0; i < n; ++i) {
      const char *entity = EntityFor(chunk[i]);
      if (entity == nullptr) continue;
      if (i > run) CFStringAppendCharacters(out, chunk + run, i - run);
      AppendASCII(out, entity);
      run = i + 1;
    }
    if (n > run) CFStringAppendCharacters(out, chunk + run, n - run);
    start += n;
  }
}

// AppendTabs: count tabs, appended a few at a time.
void AppendTabs(CFMutableStringRef out, int count) {
  static const UniChar kTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                    '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};
  while (count > 0) {
    int n = count < 16 ? count : 16;
    CFStringAppendCharacters(out, kTabs, n);
    count -= n;
  }
}
