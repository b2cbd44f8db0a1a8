// Text for the byte-oriented parts of the pane and its tools (trace and
// status lines, XML, command-line messages): a string's text in UTF-8.
#ifndef CHROMA_UTF8_H
#define CHROMA_UTF8_H

#include <CoreFoundation/CoreFoundation.h>

#include <string>

// The string's whole text in UTF-8 ("" for null); a character UTF-8 cannot
// carry (a lone surrogate) is given as "?".
inline std::string UTF8(CFStringRef s) {
  if (!s) return "";
  CFIndex length = CFStringGetLength(s), used = 0;
  CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false, nullptr, 0, &used);
  std::string out(static_cast<size_t>(used), '\0');
  if (used > 0)
    CFStringGetBytes(s, CFRangeMake(0, length), kCFStringEncodingUTF8, '?', false, reinterpret_cast<UInt8 *>(&out[0]),
                     used, &used);
  return out;
}

#endif
