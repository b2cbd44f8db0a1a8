// Core Foundation strings: comparison, search, prefixes and suffixes, and
// reading numbers out of text.
//
// Comparison is by UTF-16 code unit. Case-insensitive comparison folds the
// letters of Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width
// Latin letters one unit at a time (simple case folding); kCFCompareNumerically
// compares runs of decimal digits by their value. Options of the locale,
// diacritics and width are accepted and have no effect.
#include "StringObject.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cf {

UniChar FoldCase(UniChar c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 0x20 : (c == 0xB5 ? 0x3BC : c);
  if (c < 0x180) {
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 0x25;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 0x3F;
    if (c == 0x3C2) return 0x3C3;
    return c;
  }
  if (c >= 0x400 && c < 0x500) {
    if (c <= 0x40F) return c + 0x50;
    if (c <= 0x42F) return c + 0x20;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c | 1;
    return c;
  }
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;
  return c;
}

UniChar UpperCase(UniChar c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  if (c < 0x100) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c == 0xB5) return 0x39C;
    return c;
  }
  if (c < 0x180) {
    if ((c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~1;
    if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131) return 'I';
    if (c == 0x17F) return 'S';
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    if (c == 0x3C2) return 0x3A3;
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
    return c;
  }
  if (c >= 0x400 && c < 0x500) {
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return c & ~1;
    return c;
  }
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

namespace {

bool IsDigit(UniChar c) { return c >= '0' && c <= '9'; }
bool IsSpace(UniChar c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int Sign(long v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Compare two runs of digits by value: leading zeros skipped, then the
// longer run is larger, then digit by digit.
int CompareDigitRuns(const UniChar *a, size_t na, const UniChar *b, size_t nb) {
  while (na > 1 && *a == '0') ++a, --na;
  while (nb > 1 && *b == '0') ++b, --nb;
  if (na != nb) return na < nb ? -1 : 1;
  for (size_t i = 0; i < na; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// How many leading units of a and b, n of each, are ASCII and the same once
// folded, eight at a time: where a block holds anything else, the units from
// there on are left to the comparison unit by unit.
size_t SameFoldedASCII(const UniChar *a, const UniChar *b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i notASCII = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i beforeA = _mm_set1_epi16('A' - 1), afterZ = _mm_set1_epi16('Z' + 1), toLower = _mm_set1_epi16(0x20);
  const __m128i zero = _mm_setzero_si128();
  auto lower = [&](__m128i v) {
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(v, beforeA), _mm_cmplt_epi16(v, afterZ));
    return _mm_add_epi16(v, _mm_and_si128(upper, toLower));
  };
  auto sameAt = [&](size_t at) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at));
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at));
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(x, y), notASCII), zero);
    return _mm_movemask_epi8(_mm_and_si128(ascii, _mm_cmpeq_epi16(lower(x), lower(y)))) == 0xFFFF;
  };
  for (; i + 8 <= n; i += 8)
    if (!sameAt(i)) return i;
  // The last few units, as the block that ends with them.
  if (i < n && n >= 8 && sameAt(n - 8)) i = n;
#else
  (void)a;
  (void)b;
  (void)n;
#endif
  return i;
}

int CompareUnits(const UniChar *a, size_t na, const UniChar *b, size_t nb, CFStringCompareFlags options) {
  const bool fold = options & kCFCompareCaseInsensitive;
  const bool numeric = options & kCFCompareNumerically;
  size_t i = 0, j = 0;
  if (fold && !numeric) i = j = SameFoldedASCII(a, b, na < nb ? na : nb);
  while (i < na && j < nb) {
    if (numeric && IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < na && IsDigit(a[ei])) ++ei;
      while (ej < nb && IsDigit(b[ej])) ++ej;
      int r = CompareDigitRuns(a + i, ei - i, b + j, ej - j);
      if (r) return r;
      i = ei, j = ej;
      continue;
    }
    UniChar x = a[i], y = b[j];
    if (x != y && fold) {
      x = FoldCase(x);
      y = FoldCase(y);
    }
    if (x != y) return x < y ? -1 : 1;
    ++i, ++j;
  }
  return Sign(static_cast<long>(na - i) - static_cast<long>(nb - j));
}

bool MatchAt(const UniChar *hay, const UniChar *needle, size_t n, bool fold) {
  for (size_t k = 0; k < n; ++k) {
    if (hay[k] != needle[k] && (!fold || FoldCase(hay[k]) != FoldCase(needle[k]))) return false;
  }
  return true;
}

}  // namespace

bool FindIn(const UniString &hay, const UniChar *needle, CFIndex needleLength, CFRange range,
            CFStringCompareFlags options, CFRange *result) {
  if (needleLength <= 0 || !RangeInside(range, static_cast<CFIndex>(hay.size())) || needleLength > range.length)
    return false;
  const bool fold = options & kCFCompareCaseInsensitive;
  const bool anchored = options & kCFCompareAnchored;
  const CFIndex first = range.location;
  const CFIndex last = range.location + range.length - needleLength;
  const size_t n = static_cast<size_t>(needleLength);
  if (options & kCFCompareBackwards) {
    for (CFIndex at = last; at >= first; --at) {
      if (MatchAt(hay.data() + at, needle, n, fold)) {
        if (result) *result = CFRangeMake(at, needleLength);
        return true;
      }
      if (anchored) break;
    }
  } else {
    for (CFIndex at = first; at <= last; ++at) {
      if (MatchAt(hay.data() + at, needle, n, fold)) {
        if (result) *result = CFRangeMake(at, needleLength);
        return true;
      }
      if (anchored) break;
    }
  }
  return false;
}

}  // namespace cf

using cf::AsString;

// ---------------------------------------------------------------- CFStringCompareWithOptions
// Compares the range of theString1 with the whole of theString2.
CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
  cf::String *a = AsString(theString1);
  cf::String *b = AsString(theString2);
  if (!a || !b) return a ? kCFCompareGreaterThan : (b ? kCFCompareLessThan : kCFCompareEqualTo);
  if (!cf::RangeInside(rangeToCompare, a->length())) rangeToCompare = CFRangeMake(0, a->length());
  int r = cf::CompareUnits(a->data() + rangeToCompare.location, static_cast<size_t>(rangeToCompare.length),
                           b->data(), b->chars.size(), compareOptions);
  return static_cast<CFComparisonResult>(r);
}

// ---------------------------------------------------------------- CFStringCompare
CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions) {
  cf::String *a = AsString(theString1);
  return CFStringCompareWithOptions(theString1, theString2, CFRangeMake(0, a ? a->length() : 0), compareOptions);
}

// ---------------------------------------------------------------- CFStringFindWithOptions
Boolean CFStringFindWithOptions(CFStringRef theString, CFStringRef stringToFind, CFRange rangeToSearch,
                                CFStringCompareFlags searchOptions, CFRange *result) {
  cf::String *s = AsString(theString);
  cf::String *f = AsString(stringToFind);
  if (!s || !f) return false;
  return cf::FindIn(s->chars, f->data(), f->length(), rangeToSearch, searchOptions, result);
}

// ---------------------------------------------------------------- CFStringFind
// Not found: location kCFNotFound, length 0.
CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
  CFRange found = CFRangeMake(kCFNotFound, 0);
  if (!CFStringFindWithOptions(theString, stringToFind, CFRangeMake(0, CFStringGetLength(theString)),
                               compareOptions, &found))
    return CFRangeMake(kCFNotFound, 0);
  return found;
}

// ---------------------------------------------------------------- CFStringHasPrefix
// An empty prefix is not found, as an empty search text is not.
Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
  return CFStringFindWithOptions(theString, prefix, CFRangeMake(0, CFStringGetLength(theString)), kCFCompareAnchored,
                                 nullptr);
}

// ---------------------------------------------------------------- CFStringHasSuffix
Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
  return CFStringFindWithOptions(theString, suffix, CFRangeMake(0, CFStringGetLength(theString)),
                                 kCFCompareAnchored | kCFCompareBackwards, nullptr);
}

// ---------------------------------------------------------------- CFStringGetIntValue
// Leading white space, an optional sign and decimal digits; the value is
// clamped to the range of SInt32. No digits gives 0.
SInt32 CFStringGetIntValue(CFStringRef str) {
  cf::String *s = AsString(str);
  if (!s) return 0;
  const cf::UniString &c = s->chars;
  size_t i = 0;
  while (i < c.size() && cf::IsSpace(c[i])) ++i;
  bool negative = false;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) negative = c[i++] == '-';
  long long value = 0;
  while (i < c.size() && cf::IsDigit(c[i])) {
    if (value <= 1LL << 32) value = value * 10 + (c[i] - '0');
    ++i;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<SInt32>(value);
}

// ---------------------------------------------------------------- CFStringGetDoubleValue
// Leading white space, then a decimal number with an optional sign,
// fraction ('.') and exponent; text that does not begin so gives 0.
double CFStringGetDoubleValue(CFStringRef str) {
  cf::String *s = AsString(str);
  if (!s) return 0.0;
  const cf::UniString &c = s->chars;
  size_t i = 0;
  while (i < c.size() && cf::IsSpace(c[i])) ++i;
  std::string number;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) number += static_cast<char>(c[i++]);
  size_t digits = 0;
  while (i < c.size() && cf::IsDigit(c[i])) number += static_cast<char>(c[i++]), ++digits;
  if (i < c.size() && c[i] == '.') {
    number += '.';
    ++i;
    while (i < c.size() && cf::IsDigit(c[i])) number += static_cast<char>(c[i++]), ++digits;
  }
  if (digits == 0) return 0.0;
  if (i < c.size() && (c[i] == 'e' || c[i] == 'E')) {
    size_t j = i + 1;
    std::string exponent = "e";
    if (j < c.size() && (c[j] == '+' || c[j] == '-')) exponent += static_cast<char>(c[j++]);
    if (j < c.size() && cf::IsDigit(c[j])) {
      while (j < c.size() && cf::IsDigit(c[j])) exponent += static_cast<char>(c[j++]);
      number += exponent;
    }
  }
  // The C locale, so that the decimal point is '.' whatever the process uses.
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  return cLocale ? strtod_l(number.c_str(), nullptr, cLocale) : std::strtod(number.c_str(), nullptr);
}
