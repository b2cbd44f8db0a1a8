// Core Foundation number formatters: parsing decimal numbers in the digits,
// grouping and decimal separators of a locale. The text is read as the
// string's UTF-16 units, so ranges are those of the string.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFNumberFormatter.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace cf {
namespace {

// The range must already lie inside the string and have no negative length, because the length is
// cast to size_t. CFNumberFormatterCreateNumberFromString checks this before it calls.
std::vector<UniChar> Units(CFStringRef s, CFRange range) {
  std::vector<UniChar> units(static_cast<size_t>(range.length));
  if (range.length > 0) CFStringGetCharacters(s, range, units.data());
  return units;
}

std::vector<UniChar> UnitsOf(CFTypeRef value) {
  // A missing locale value, or one that is not a string, gives an empty list, which the
  // constructor and MatchesAt both handle.
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  CFStringRef s = static_cast<CFStringRef>(value);
  return Units(s, CFRangeMake(0, CFStringGetLength(s)));
}

// ASCII digits only, which is why parse() can narrow them to char.
bool IsDigit(UniChar c) { return c >= '0' && c <= '9'; }

bool MatchesAt(const std::vector<UniChar> &text, size_t pos, const std::vector<UniChar> &what) {
  // An empty separator matches nowhere. That is how a formatter without a grouping separator stops
  // at the first comma.
  if (what.empty() || pos + what.size() > text.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (text[pos + i] != what[i]) return false;
  return true;
}

// Keeps its own reference to the locale from construction to destruction. The separators are read
// once in the constructor, so parse() does not ask the locale again.
class NumberFormatter final : public Object {
 public:
  NumberFormatter(CFLocaleRef locale, CFNumberFormatterStyle style)
      : Object(kTypeNumberFormatter), locale_(locale), style_(style) {
    CFRetain(locale_);
    decimal_ = UnitsOf(CFLocaleGetValue(locale_, kCFLocaleDecimalSeparator));
    // Without the decimal style grouping_ stays empty, so "1,234" reads as 1 with one unit used.
    if (style == kCFNumberFormatterDecimalStyle)
      grouping_ = UnitsOf(CFLocaleGetValue(locale_, kCFLocaleGroupingSeparator));
    if (decimal_.empty()) decimal_ = {'.'};
  }
  ~NumberFormatter() override { CFRelease(locale_); }

  const char *typeName() const override { return "CFNumberFormatter"; }
  CFLocaleRef locale() const { return locale_; }
  CFNumberFormatterStyle style() const { return style_; }

  // Parses a number at the start of text; the units used go to *used.
  // A number that does not fit gives null.
  CFNumberRef parse(const std::vector<UniChar> &text, bool integersOnly, size_t *used) const {
    size_t pos = 0;
    std::string ascii;  // sign, digits and '.', for the conversion
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
      // A plus sign is consumed but not copied, because std::from_chars does not accept one.
      if (text[pos] == '-') ascii += '-';
      ++pos;
    }
    size_t digits = 0;
    while (pos < text.size()) {
      if (IsDigit(text[pos])) {
        ascii += static_cast<char>(text[pos++]);
        // A grouping separator is skipped only between two digits, so "1,234," uses five units and
        // leaves the last comma. Group sizes are not checked: "1,2,3" reads as 123.
        ++digits;
      } else if (digits && MatchesAt(text, pos, grouping_) && pos + grouping_.size() < text.size() &&
                 IsDigit(text[pos + grouping_.size()])) {
        pos += grouping_.size();
      } else {
        break;
      }
    }
    if (!integersOnly && MatchesAt(text, pos, decimal_)) {
      size_t after = pos + decimal_.size();
      size_t fraction = 0;
      while (after + fraction < text.size() && IsDigit(text[after + fraction])) ++fraction;
      // One side of the separator may be empty: "5." and ".5" are both numbers, but a lone "." is
      // not, and pos then stays before it. In integer mode this block is skipped, so "12.5" gives
      // 12 with two units used.
      if (digits || fraction) {
        ascii += '.';
        for (size_t i = 0; i < fraction; ++i) ascii += static_cast<char>(text[after + i]);
        digits += fraction;
        pos = after + fraction;
      }
    }
    // A lone sign, or text that does not start with a number, ends here with *used untouched.
    if (!digits) return nullptr;
    *used = pos;
    const char *first = ascii.data(), *last = ascii.data() + ascii.size();
    if (integersOnly) {
      SInt64 value = 0;
      // std::from_chars ignores the C locale and reports overflow as an error, so
      // 9223372036854775808 gives null instead of a clamped value.
      auto r = std::from_chars(first, last, value);
      if (r.ec != std::errc() || r.ptr != last) return nullptr;
      return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
    }
    double value = 0;
    auto r = std::from_chars(first, last, value);
    if (r.ec != std::errc() || r.ptr != last) return nullptr;
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value);
  }

  CFStringRef copyDescription() const override {
    char text[128];
    std::snprintf(text, sizeof text, "<CFNumberFormatter %p [%p]>{style = %d, locale = '",
                  static_cast<const void *>(this), static_cast<const void *>(kCFAllocatorDefault),
                  static_cast<int>(style_));
    // The locale identifier is joined on outside the fixed buffer, so its length cannot cut the
    // text short.
    return CreateStringFromUTF8(text + UTF8(CFLocaleGetIdentifier(locale_)) + "'}");
  }

 private:
  const CFLocaleRef locale_;
  const CFNumberFormatterStyle style_;
  std::vector<UniChar> decimal_, grouping_;
};

NumberFormatter *AsFormatter(CFNumberFormatterRef ref) {
  return As<NumberFormatter>(ref, kTypeNumberFormatter);
}

}  // namespace
}  // namespace cf

// ---------------------------------------------------------------- CFNumberFormatterGetTypeID
CFTypeID CFNumberFormatterGetTypeID(void) { return cf::kTypeNumberFormatter; }

// ---------------------------------------------------------------- CFNumberFormatterCreate
CFNumberFormatterRef CFNumberFormatterCreate(CFAllocatorRef allocator, CFLocaleRef locale,
                                             CFNumberFormatterStyle style) {
  // Only these two styles are supported. Any other gives null.
  if (style != kCFNumberFormatterNoStyle && style != kCFNumberFormatterDecimalStyle) return nullptr;
  if (locale && CFGetTypeID(locale) != CFLocaleGetTypeID()) return nullptr;
  CFLocaleRef root = nullptr;
  if (!locale) {
    CFStringRef id = cf::CreateStringFromUTF8("en_US_POSIX");
    root = CFLocaleCreate(allocator, id);
    CFRelease(id);
    locale = root;
  }
  auto *f = new cf::NumberFormatter(locale, style);
  // The formatter retained the locale in its constructor, so the reference made here can go.
  // Releasing it any earlier could free the locale before the formatter holds it.
  if (root) CFRelease(root);
  return reinterpret_cast<CFNumberFormatterRef>(static_cast<cf::Object *>(f));
}

// ---------------------------------------------------------------- CFNumberFormatterGetLocale
CFLocaleRef CFNumberFormatterGetLocale(CFNumberFormatterRef formatter) {
  cf::NumberFormatter *f = cf::AsFormatter(formatter);
  // Returned without an extra retain: the caller must not release it, and must retain it to keep
  // it longer than the formatter.
  return f ? f->locale() : nullptr;
}

// ---------------------------------------------------------------- CFNumberFormatterGetStyle
CFNumberFormatterStyle CFNumberFormatterGetStyle(CFNumberFormatterRef formatter) {
  cf::NumberFormatter *f = cf::AsFormatter(formatter);
  return f ? f->style() : kCFNumberFormatterNoStyle;
}

// ---------------------------------------------------------------- CFNumberFormatterCreateNumberFromString
CFNumberRef CFNumberFormatterCreateNumberFromString(CFAllocatorRef, CFNumberFormatterRef formatter,
                                                    CFStringRef string, CFRange *rangep, CFOptionFlags options) {
  cf::NumberFormatter *f = cf::AsFormatter(formatter);
  if (!f || !string || CFGetTypeID(string) != CFStringGetTypeID()) return nullptr;
  CFIndex length = CFStringGetLength(string);
  CFRange range = rangep ? *rangep : CFRangeMake(0, length);
  // Subtracting instead of adding location and length avoids overflow with huge values. For a
  // string of 5 units and location 3, at most 2 units are allowed.
  if (range.location < 0 || range.length < 0 || range.location > length || range.length > length - range.location)
    return nullptr;
  std::vector<UniChar> text = cf::Units(string, range);
  size_t used = 0;
  CFNumberRef number = f->parse(text, (options & kCFNumberFormatterParseIntegersOnly) != 0, &used);
  if (!number) return nullptr;
  if (!rangep && used != text.size()) {
    // Without a range the whole text must be the number.
    CFRelease(number);
    return nullptr;
  }
  // The length shrinks to the units used and the location stays. On failure the caller's range is
  // left as it was. So "12 kg" with a range gives 12 and length 2, but null without one.
  if (rangep) rangep->length = static_cast<CFIndex>(used);
  return number;
}

// ---------------------------------------------------------------- CFNumberFormatterGetValueFromString
Boolean CFNumberFormatterGetValueFromString(CFNumberFormatterRef formatter, CFStringRef string, CFRange *rangep,
                                            CFNumberType numberType, void *valuePtr) {
  // Every type outside the floating ones, unknown ones included, parses as an integer.
  // CFNumberGetValue then refuses the unknown ones.
  bool integers = numberType != kCFNumberFloat32Type && numberType != kCFNumberFloat64Type &&
                  numberType != kCFNumberFloatType && numberType != kCFNumberDoubleType &&
                  numberType != kCFNumberCGFloatType;
  CFNumberRef n = CFNumberFormatterCreateNumberFromString(
      kCFAllocatorDefault, formatter, string, rangep, integers ? kCFNumberFormatterParseIntegersOnly : 0);
  if (!n) return false;
  // False also when the number parsed but does not fit: "300" as an 8-bit integer stores 127 and
  // returns false, and *rangep has already been updated by then.
  Boolean ok = CFNumberGetValue(n, numberType, valuePtr);
  CFRelease(n);
  return ok;
}
