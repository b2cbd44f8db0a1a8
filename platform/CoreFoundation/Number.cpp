// Core Foundation numbers: a signed 64-bit integer or a double, with the
// stored type, and exact conversions that report what they lose.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFNumber.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace cf {
namespace {

// The stored type a number of the given type has, or 0 for an unknown type.
CFNumberType CanonicalType(CFNumberType type) {
  // Integer types are grouped by width, so long, CFIndex and NSInteger all become the 64-bit type
  // and are read and written as 8 bytes. CGFloat likewise counts as a double.
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return kCFNumberFloat64Type;
  }
  // Types not listed above fall out of the switch, and CFNumberCreate tests for this 0 to refuse
  // them.
  return static_cast<CFNumberType>(0);
}

// Expects a type that CanonicalType has already reduced. An alias such as kCFNumberDoubleType
// would give false here.
bool IsFloat(CFNumberType canonical) {
  return canonical == kCFNumberFloat32Type || canonical == kCFNumberFloat64Type;
}

CFIndex ByteSize(CFNumberType canonical) {
  switch (canonical) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    // Of the canonical types, the 64-bit integer and the double are left for this case.
    default:
      return 8;
  }
}

// Whether an integer has an exact value in a binary floating type with the
// given number of mantissa bits.
bool FitsMantissa(int64_t value, int bits) {
  // Negating in unsigned arithmetic keeps the lowest int64_t defined: its magnitude 2^63 does not
  // fit the signed type.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  while (magnitude && !(magnitude & 1)) magnitude >>= 1;
  // With the trailing zero bits gone, the odd part that remains must fit the mantissa. For 24
  // bits, 16777216 shrinks to 1 and fits, while 16777217 (2^24 + 1) is odd already and does not.
  // Zero skips the loop and fits.
  return magnitude < (uint64_t{1} << bits);
}

// Compares an integer with a double exactly (NaN sorts below everything).
CFComparisonResult CompareIntDouble(int64_t i, double d) {
  // Converting the integer to a double would round it: 9007199254740993 would become
  // 9007199254740992 and seem equal to that double. So the double is taken apart instead, and its
  // whole part is compared as an integer.
  if (std::isnan(d)) return kCFCompareGreaterThan;
  // The bounds are 2^63 and -2^63. Doubles outside them, infinities included, must be settled
  // before the cast below, which is undefined for a value that int64_t cannot hold.
  if (d >= 9223372036854775808.0) return kCFCompareLessThan;
  if (d < -9223372036854775808.0) return kCFCompareGreaterThan;
  double whole = std::trunc(d);
  int64_t t = static_cast<int64_t>(whole);
  if (i < t) return kCFCompareLessThan;
  if (i > t) return kCFCompareGreaterThan;
  // The whole parts are equal, so the fraction decides: 2 is less than 2.5, and -2 is greater than
  // -2.5.
  if (d > whole) return kCFCompareLessThan;
  if (d < whole) return kCFCompareGreaterThan;
  return kCFCompareEqualTo;
}

CFComparisonResult CompareDoubles(double a, double b) {
  // Every ordinary comparison with NaN is false, so without this step NaN would come out equal to
  // any number. Two NaNs count as equal, which lets a NaN number equal itself.
  if (std::isnan(a) || std::isnan(b)) {
    if (std::isnan(a) && std::isnan(b)) return kCFCompareEqualTo;
    return std::isnan(a) ? kCFCompareLessThan : kCFCompareGreaterThan;
  }
  if (a < b) return kCFCompareLessThan;
  if (a > b) return kCFCompareGreaterThan;
  return kCFCompareEqualTo;
}

const char *TypeName(CFNumberType canonical) {
  switch (canonical) {
    case kCFNumberSInt8Type:
      return "kCFNumberSInt8Type";
    case kCFNumberSInt16Type:
      return "kCFNumberSInt16Type";
    case kCFNumberSInt32Type:
      return "kCFNumberSInt32Type";
    case kCFNumberFloat32Type:
      return "kCFNumberFloat32Type";
    case kCFNumberFloat64Type:
      return "kCFNumberFloat64Type";
    default:
      return "kCFNumberSInt64Type";
  }
}

// An immutable value whose type_ tells which field counts: int_ for the integer types, double_ for
// the floating ones. CFNumberCreate leaves the other field at 0, so check isFloat() before reading
// either.
class Number final : public Object {
 public:
  Number(CFNumberType canonical, int64_t i, double d, bool immortal = false)
      : Object(kTypeNumber, immortal), type_(canonical), int_(i), double_(d) {}

  const char *typeName() const override { return "CFNumber"; }
  CFNumberType type() const { return type_; }
  bool isFloat() const { return IsFloat(type_); }
  int64_t intValue() const { return int_; }
  double doubleValue() const { return double_; }

  // The stored width plays no part: an 8-bit 2, a 64-bit 2 and a double 2.0 all compare equal.
  // Mixed pairs go through CompareIntDouble, so no precision is lost.
  CFComparisonResult compare(const Number *b) const {
    if (!isFloat() && !b->isFloat())
      return int_ < b->int_ ? kCFCompareLessThan : (int_ > b->int_ ? kCFCompareGreaterThan : kCFCompareEqualTo);
    if (isFloat() && b->isFloat()) return CompareDoubles(double_, b->double_);
    if (!isFloat()) return CompareIntDouble(int_, b->double_);
    // CompareIntDouble wants the integer first, so the operands are swapped and the result
    // negated. This works because the three results are -1, 0 and 1.
    return static_cast<CFComparisonResult>(-CompareIntDouble(b->int_, double_));
  }

  // The cast is unchecked, so other must already be known to be a Number.
  bool equals(const Object *other) const override {
    return compare(static_cast<const Number *>(other)) == kCFCompareEqualTo;
  }

  // Equal numbers hash alike: a whole double hashes as its integer.
  CFHashCode hash() const override {
    if (!isFloat()) return static_cast<CFHashCode>(int_);
    double whole = std::trunc(double_);
    // The range test comes before the cast to int64_t for the same reason as in CompareIntDouble.
    // 2.0 hashes as 2 and -0.0 as 0, in line with compare(), while 2.5 falls through to its bit
    // pattern.
    if (whole == double_ && double_ >= -9223372036854775808.0 && double_ < 9223372036854775808.0)
      return static_cast<CFHashCode>(static_cast<int64_t>(whole));
    uint64_t bits;
    std::memcpy(&bits, &double_, sizeof bits);
    return static_cast<CFHashCode>(bits);
  }

  CFStringRef copyDescription() const override {
    char value[64];
    if (isFloat())
      std::snprintf(value, sizeof value, "%+.20g", double_);
    else
      std::snprintf(value, sizeof value, "%+" PRId64, int_);
    char text[160];
    std::snprintf(text, sizeof text, "<CFNumber %p [%p]>{value = %s, type = %s}", static_cast<const void *>(this),
                  static_cast<const void *>(kCFAllocatorDefault), value, TypeName(type_));
    return CreateStringFromUTF8(text);
  }

  // What %@ in a format shows: the value alone ("2", "1.5").
  CFStringRef copyFormattingDescription() const override {
    char value[64];
    if (!isFloat()) {
      std::snprintf(value, sizeof value, "%" PRId64, int_);
    } else {
      // Fifteen digits keep 0.1 as "0.1". If reading the text back gives another double, 17 digits
      // are used, which are enough to identify any double: 0.1 + 0.2 first prints as 0.3 and then
      // as 0.30000000000000004.
      std::snprintf(value, sizeof value, "%.15g", double_);
      if (std::strtod(value, nullptr) != double_) std::snprintf(value, sizeof value, "%.17g", double_);
    }
    return CreateStringFromUTF8(value);
  }

 private:
  const CFNumberType type_;
  const int64_t int_;
  const double double_;
};

// Converts to an integer of [min, max]; false when the value changed.
bool ToInteger(const Number *n, int64_t min, int64_t max, int64_t *out) {
  // *out is set on every path, even when the result is false: values out of range are clamped,
  // fractions are cut toward zero and NaN gives 0.
  if (!n->isFloat()) {
    int64_t v = n->intValue();
    *out = v < min ? min : (v > max ? max : v);
    return *out == v;
  }
  double d = n->doubleValue();
  if (std::isnan(d)) {
    *out = 0;
    return false;
  }
  // Truncating before the range checks lets -128.5 become -128 for an 8-bit target instead of
  // counting as below the minimum. It still returns false, because the fraction is lost.
  double whole = std::trunc(d);
  if (whole < static_cast<double>(min)) {
    *out = min;
    return false;
  }
  // max + 1 is a power of two, exact in a double.
  if (whole >= static_cast<double>(max) + 1.0) {
    *out = max;
    return false;
  }
  *out = static_cast<int64_t>(whole);
  return whole == d;
}

// T sets both the clamping range and the number of bytes written. For int8_t, 300 stores 127 and
// returns false.
template <class T>
bool StoreInteger(const Number *n, void *valuePtr) {
  int64_t v;
  bool exact = ToInteger(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &v);
  T t = static_cast<T>(v);
  // Copying bytes puts no alignment demand on the caller's pointer.
  std::memcpy(valuePtr, &t, sizeof t);
  return exact;
}

bool StoreFloat32(const Number *n, void *valuePtr) {
  float f;
  bool exact;
  if (!n->isFloat()) {
    f = static_cast<float>(n->intValue());
    // The test works on the integer itself, since the float above has already been rounded.
    exact = FitsMantissa(n->intValue(), FLT_MANT_DIG);
  } else {
    double d = n->doubleValue();
    // A finite double beyond the float range is clamped to the largest float of its sign, so 1e300
    // does not turn into infinity. Real infinities skip this branch and convert exactly.
    if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
      f = d > 0 ? FLT_MAX : -FLT_MAX;
      exact = false;
    } else {
      f = static_cast<float>(d);
      // Widening the float back shows whether anything was lost: 0.5 survives and 0.1 does not.
      // NaN needs its own test because it never equals itself.
      exact = std::isnan(d) || static_cast<double>(f) == d;
    }
  }
  std::memcpy(valuePtr, &f, sizeof f);
  return exact;
}

bool StoreFloat64(const Number *n, void *valuePtr) {
  double d;
  bool exact = true;
  if (!n->isFloat()) {
    d = static_cast<double>(n->intValue());
    // Integers up to 2^53 in magnitude always pass. Larger ones pass only if enough of their low
    // bits are zero.
    exact = FitsMantissa(n->intValue(), DBL_MANT_DIG);
  } else {
    d = n->doubleValue();
  }
  std::memcpy(valuePtr, &d, sizeof d);
  return exact;
}

// These objects live in static storage rather than on the heap, hence the immortal flag.
Number gPositiveInfinity(kCFNumberFloat64Type, 0, HUGE_VAL, true);
Number gNegativeInfinity(kCFNumberFloat64Type, 0, -HUGE_VAL, true);
Number gNaN(kCFNumberFloat64Type, 0, std::numeric_limits<double>::quiet_NaN(), true);

Number *AsNumber(CFNumberRef ref) { return As<Number>(ref, kTypeNumber); }

// The step through Object * makes the reference hold the address of the base part, whatever the
// layout of Number.
CFNumberRef ToRef(Number *n) { return reinterpret_cast<CFNumberRef>(static_cast<Object *>(n)); }

}  // namespace
}  // namespace cf

using cf::AsNumber;
using cf::Number;

const CFNumberRef kCFNumberPositiveInfinity = cf::ToRef(&cf::gPositiveInfinity);
const CFNumberRef kCFNumberNegativeInfinity = cf::ToRef(&cf::gNegativeInfinity);
const CFNumberRef kCFNumberNaN = cf::ToRef(&cf::gNaN);

// ---------------------------------------------------------------- CFNumberGetTypeID
CFTypeID CFNumberGetTypeID(void) { return cf::kTypeNumber; }

// ---------------------------------------------------------------- CFNumberCreate
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void *valuePtr) {
  CFNumberType canonical = cf::CanonicalType(theType);
  // An unknown type or a null pointer gives null before anything is read from valuePtr.
  if (!canonical || !valuePtr) return nullptr;
  int64_t i = 0;
  double d = 0;
  // Each case reads exactly as many bytes as its type has, then widens to int64_t or double. Both
  // widenings are exact, so the stored type alone remembers the original width.
  switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType: {
      int8_t v;
      std::memcpy(&v, valuePtr, sizeof v);
      i = v;
      break;
    }
    case kCFNumberSInt16Type:
    case kCFNumberShortType: {
      int16_t v;
      std::memcpy(&v, valuePtr, sizeof v);
      i = v;
      break;
    }
    case kCFNumberSInt32Type:
    case kCFNumberIntType: {
      int32_t v;
      std::memcpy(&v, valuePtr, sizeof v);
      i = v;
      break;
    }
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
      float v;
      std::memcpy(&v, valuePtr, sizeof v);
      d = v;
      break;
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      std::memcpy(&d, valuePtr, sizeof d);
      break;
    default:  // the 64-bit integer types
      std::memcpy(&i, valuePtr, sizeof i);
      break;
  }
  return cf::ToRef(new Number(canonical, i, d));
}

// ---------------------------------------------------------------- CFNumberGetType
CFNumberType CFNumberGetType(CFNumberRef number) {
  Number *n = AsNumber(number);
  return n ? n->type() : static_cast<CFNumberType>(0);
}

// ---------------------------------------------------------------- CFNumberGetByteSize
CFIndex CFNumberGetByteSize(CFNumberRef number) {
  Number *n = AsNumber(number);
  return n ? cf::ByteSize(n->type()) : 0;
}

// ---------------------------------------------------------------- CFNumberIsFloatType
Boolean CFNumberIsFloatType(CFNumberRef number) {
  Number *n = AsNumber(number);
  return n && n->isFloat();
}

// ---------------------------------------------------------------- CFNumberGetValue
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void *valuePtr) {
  Number *n = AsNumber(number);
  if (!n || !valuePtr) return false;
  // The requested type need not match the stored one. A false result may still come with a clamped
  // or rounded value in *valuePtr. With a null argument, a reference that is no number or an
  // unknown type, nothing is written.
  switch (theType) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return cf::StoreInteger<int8_t>(n, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return cf::StoreInteger<int16_t>(n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return cf::StoreInteger<int32_t>(n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
    case kCFNumberNSIntegerType:
      return cf::StoreInteger<int64_t>(n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return cf::StoreFloat32(n, valuePtr);
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
    case kCFNumberCGFloatType:
      return cf::StoreFloat64(n, valuePtr);
  }
  return false;
}

