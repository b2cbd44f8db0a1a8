// UTF-8 bridges for the areas that work on bytes (URLs, UUIDs, locales,
// descriptions): a CFString's text as a std::string and back, through the
// public string interface only.
#ifndef CHROMA_CF_UTF8TEXT_H
#define CHROMA_CF_UTF8TEXT_H

#include <CoreFoundation/CFString.h>

#include <string>
#include <vector>

namespace cf {

// The string's text in UTF-8, U+0000 included: text that holds one is no
// URL, path or identifier, and the parsers refuse it instead of reading the
// part before it. False (and empty text) for a null or non-string, or a
// string with a unit that has no UTF-8 form.
inline bool GetUTF8(CFStringRef string, std::string *out) {
  out->clear();
  if (!string || CFGetTypeID(string) != CFStringGetTypeID()) return false;
  CFRange all = CFRangeMake(0, CFStringGetLength(string));
  CFIndex size = 0;
  if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &size) != all.length) return false;
  out->resize(static_cast<size_t>(size));
  if (size > 0)
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(&(*out)[0]), size, &size);
  return true;
}

inline std::string UTF8(CFStringRef string) {
  std::string text;
  GetUTF8(string, &text);
  return text;
}

// A new string (caller releases) from UTF-8 text; null when the bytes are not UTF-8.
inline CFStringRef CreateStringFromUTF8(const std::string &text) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

// "<0x...>" for a value that has no description of its own.
std::string PointerDescription(const void *value);
// The CF description of an object as UTF-8 text ("(null)" for null).
std::string DescriptionOf(CFTypeRef object);
// The text of a description callback's result, releasing it.
std::string TakeDescription(CFStringRef description);
// TakeDescription appended to text without a temporary (nothing for null).
void AppendTakenDescription(std::string *text, CFStringRef description);
// A pointer as printf's "%p" writes it ("0x..." or "(nil)").
void AppendPointer(std::string *text, const void *pointer);
// "\t<index> : " as the collections' descriptions begin each entry.
void AppendEntryIndex(std::string *text, CFIndex index);

}  // namespace cf

#endif
