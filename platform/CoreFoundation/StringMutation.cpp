// Core Foundation strings: mutable strings and their editing calls.
//
// Editing calls on an immutable string, or with a range or index outside the
// string, change nothing. A maximum length given at creation is not
// enforced.
#include "StringObject.h"

#include <algorithm>
#include <cstring>

using cf::AsMutableString;
using cf::AsString;
using cf::UniString;

// ---------------------------------------------------------------- CFStringCreateMutable
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return cf::NewMutableString(UniString()); }

// ---------------------------------------------------------------- CFStringCreateMutableCopy
CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
  cf::String *s = AsString(theString);
  if (!s) return nullptr;
  return cf::NewMutableString(s->chars);
}

// ---------------------------------------------------------------- CFStringAppend
void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  cf::String *m = AsMutableString(theString);
  cf::String *s = AsString(appendedString);
  if (!m || !s) return;
  UniString tail = s->chars;  // a copy: the string may be appended to itself
  m->chars.insert(m->chars.end(), tail.begin(), tail.end());
}

// ---------------------------------------------------------------- CFStringAppendCString
// Text that is not valid in the encoding appends nothing.
void CFStringAppendCString(CFMutableStringRef theString, const char *cStr, CFStringEncoding encoding) {
  cf::String *m = AsMutableString(theString);
  if (!m || !cStr) return;
  UniString tail;
  if (!cf::DecodeBytes(reinterpret_cast<const UInt8 *>(cStr), static_cast<CFIndex>(std::strlen(cStr)), encoding,
                       false, &tail))
    return;
  m->chars.insert(m->chars.end(), tail.begin(), tail.end());
}

// ---------------------------------------------------------------- CFStringAppendCharacters
void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar *chars, CFIndex numChars) {
  cf::String *m = AsMutableString(theString);
  if (!m || !chars || numChars <= 0) return;
  UniString tail(chars, chars + numChars);
  m->chars.insert(m->chars.end(), tail.begin(), tail.end());
}

// ---------------------------------------------------------------- CFStringDelete
void CFStringDelete(CFMutableStringRef theString, CFRange range) {
  cf::String *m = AsMutableString(theString);
  if (!m || !cf::RangeInside(range, m->length())) return;
  m->chars.erase(m->chars.begin() + range.location, m->chars.begin() + range.location + range.length);
}

// ---------------------------------------------------------------- CFStringReplace
void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
  cf::String *m = AsMutableString(theString);
  cf::String *s = AsString(replacement);
  if (!m || !s || !cf::RangeInside(range, m->length())) return;
  UniString middle = s->chars;
  UniString result;
  result.reserve(m->chars.size() - range.length + middle.size());
  result.insert(result.end(), m->chars.begin(), m->chars.begin() + range.location);
  result.insert(result.end(), middle.begin(), middle.end());
  result.insert(result.end(), m->chars.begin() + range.location + range.length, m->chars.end());
  m->chars.swap(result);
}

// ---------------------------------------------------------------- CFStringReplaceAll
void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
  cf::String *m = AsMutableString(theString);
  cf::String *s = AsString(replacement);
  if (!m || !s) return;
  UniString copy = s->chars;
  m->chars.swap(copy);
}

// ---------------------------------------------------------------- CFStringFindAndReplace
// Replaces every occurrence in range that does not overlap an earlier one
// (searched from the end with kCFCompareBackwards; only the first, or last,
// with kCFCompareAnchored). Returns the number of replacements.
CFIndex CFStringFindAndReplace(CFMutableStringRef theString, CFStringRef stringToFind, CFStringRef replacementString,
                               CFRange rangeToSearch, CFStringCompareFlags compareOptions) {
  cf::String *m = AsMutableString(theString);
  cf::String *f = AsString(stringToFind);
  cf::String *r = AsString(replacementString);
  if (!m || !f || !r || !cf::RangeInside(rangeToSearch, m->length())) return 0;
  const UniString needle = f->chars;  // copies: either may be the string edited
  const UniString with = r->chars;
  std::vector<CFIndex> starts;
  CFRange left = rangeToSearch;
  CFRange found;
  while (cf::FindIn(m->chars, needle.data(), static_cast<CFIndex>(needle.size()), left, compareOptions, &found)) {
    starts.push_back(found.location);
    if (compareOptions & kCFCompareAnchored) break;
    if (compareOptions & kCFCompareBackwards) {
      left.length = found.location - left.location;
    } else {
      CFIndex end = left.location + left.length;
      left.location = found.location + found.length;
      left.length = end - left.location;
    }
  }
  if (starts.empty()) return 0;
  std::sort(starts.begin(), starts.end());
  UniString result;
  result.reserve(m->chars.size() + starts.size() * with.size());
  CFIndex copied = 0;
  for (CFIndex at : starts) {
    result.insert(result.end(), m->chars.begin() + copied, m->chars.begin() + at);
    result.insert(result.end(), with.begin(), with.end());
    copied = at + static_cast<CFIndex>(needle.size());
  }
  result.insert(result.end(), m->chars.begin() + copied, m->chars.end());
  m->chars.swap(result);
  return static_cast<CFIndex>(starts.size());
}

namespace {

// White space and line ends, as the platform's whitespace-and-newline set.
bool IsWhitespace(UniChar c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// ---------------------------------------------------------------- CFStringTrimWhitespace
void CFStringTrimWhitespace(CFMutableStringRef theString) {
  cf::String *m = AsMutableString(theString);
  if (!m) return;
  size_t end = m->chars.size();
  while (end > 0 && IsWhitespace(m->chars[end - 1])) --end;
  size_t start = 0;
  while (start < end && IsWhitespace(m->chars[start])) ++start;
  m->chars.erase(m->chars.begin() + end, m->chars.end());
  m->chars.erase(m->chars.begin(), m->chars.begin() + start);
}

// ---------------------------------------------------------------- CFStringTrim
// Removes every whole occurrence of trimString at either end.
void CFStringTrim(CFMutableStringRef theString, CFStringRef trimString) {
  cf::String *m = AsMutableString(theString);
  cf::String *t = AsString(trimString);
  if (!m || !t || t->chars.empty()) return;
  const UniString cut = t->chars;  // a copy: it may be the string trimmed
  const size_t n = cut.size();
  size_t start = 0, end = m->chars.size();
  while (end - start >= n && std::equal(cut.begin(), cut.end(), m->chars.begin() + start)) start += n;
  while (end - start >= n && std::equal(cut.begin(), cut.end(), m->chars.begin() + (end - n))) end -= n;
  m->chars.erase(m->chars.begin() + end, m->chars.end());
  m->chars.erase(m->chars.begin(), m->chars.begin() + start);
}

// ---------------------------------------------------------------- CFStringUppercase
// One unit for one unit (no "SS" for sharp s); the locale is not used.
void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef) {
  cf::String *m = AsMutableString(theString);
  if (!m) return;
  for (UniChar &c : m->chars) c = cf::UpperCase(c);
}

// ---------------------------------------------------------------- CFStringLowercase
void CFStringLowercase(CFMutableStringRef theString, CFLocaleRef) {
  cf::String *m = AsMutableString(theString);
  if (!m) return;
  for (UniChar &c : m->chars) {
    if (c != 0x17F && c != 0x3C2 && c != 0xB5) c = cf::FoldCase(c);  // already lower case
  }
}
