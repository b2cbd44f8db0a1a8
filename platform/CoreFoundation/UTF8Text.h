// UTF-8 bridges for the areas that work on bytes (URLs, UUIDs, locales,
// descriptions): a CFString's text as a std::string and back, through the
// public string interface only.
#ifndef CHROMA_CF_UTF8TEXT_H
#define CHROMA_CF_UTF8TEXT_H

#include <CoreFoundation/CFString.h>

#include <string>

namespace cf {

// The string's whole text in UTF-8, NUL characters included; false (and
// empty text) for a null or non-string, or text UTF-8 cannot carry (a lone
// surrogate). Callers that hand the text on as a C string check for NUL.
inline bool GetUTF8(CFStringRef string, std::string *out) {
  out->clear();
  if (!string || CFGetTypeID(string) != CFStringGetTypeID()) return false;
  CFIndex length = CFStringGetLength(string);
  // 7-bit text: one byte per unit.
  if (const char *direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) {
    out->assign(direct, static_cast<size_t>(length));
    return true;
  }
  CFRange all = CFRangeMake(0, length);
  CFIndex used = 0;
  if (CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, nullptr, 0, &used) != length) return false;
  out->resize(static_cast<size_t>(used));
  if (used > 0)
    CFStringGetBytes(string, all, kCFStringEncodingUTF8, 0, false, reinterpret_cast<UInt8 *>(&(*out)[0]), used, &used);
  return true;
}

// GetUTF8 for text that goes on as a C string: false also when it holds NUL.
inline bool GetUTF8CString(CFStringRef string, std::string *out) {
  if (!GetUTF8(string, out)) return false;
  if (out->find('\0') == std::string::npos) return true;
  out->clear();
  return false;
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
