// The text of a CF string for test expectations and failure messages.
#ifndef CHROMA_TESTS_SUPPORT_CFTEXT_H
#define CHROMA_TESTS_SUPPORT_CFTEXT_H

#include <CoreFoundation/CFString.h>

#include <string>

namespace chroma_test {

// What Text gives for null.
constexpr char kNoText[] = "<none>";

// The whole text in UTF-8, NUL characters included; kNoText for null,
// "<not a string>" for another type and "<unconvertible>" for text that
// UTF-8 cannot carry (a lone surrogate).
inline std::string Text(CFTypeRef value) {
  if (!value) return kNoText;
  if (CFGetTypeID(value) != CFStringGetTypeID()) return "<not a string>";
  CFStringRef s = static_cast<CFStringRef>(value);
  CFRange all = CFRangeMake(0, CFStringGetLength(s));
  CFIndex used = 0;
  if (CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used) != all.length)
    return "<unconvertible>";
  std::string out(static_cast<size_t>(used), '\0');
  if (used > 0) CFStringGetBytes(s, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(&out[0]), used, &used);
  return out;
}

}  // namespace chroma_test

#endif
