// The string object behind CFStringRef and CFMutableStringRef, and the
// helpers the string sources share (not a public header).
//
// Text is stored as UTF-16 code units, exactly as given: a surrogate pair
// is two units, an unpaired surrogate is kept as it is.
#ifndef CHROMA_CF_STRINGOBJECT_H
#define CHROMA_CF_STRINGOBJECT_H

#include <CoreFoundation/CFString.h>

#include "Runtime.h"
#include "StringUnits.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace cf {

class String final : public Object {
  // First, so that it takes a byte the object's last word leaves free.
  const bool mutable_;

 public:
  String(UniString chars, bool isMutable, bool immortal = false)
      : Object(kTypeString, immortal), mutable_(isMutable), chars(std::move(chars)) {}
  // An immutable string whose count units sit right after the object, in
  // the same allocation (see NewStringWithUnits).
  String(UniChar *trailing, size_t count)
      : Object(kTypeString), mutable_(false), chars(UniString::BorrowTag{}, trailing, count) {}
  // Strings are made with trailing room for their units; the room goes
  // with the object.
  static void operator delete(void *memory) { ::operator delete(memory); }
  ~String() override;

  const char *typeName() const override { return "CFString"; }
  bool equals(const Object *other) const override;
  CFHashCode hash() const override;
  CFStringRef copyDescription() const override;

  bool isMutable() const { return mutable_; }
  CFIndex length() const { return static_cast<CFIndex>(chars.size()); }
  const UniChar *data() const { return chars.data(); }

  // The text as 7-bit bytes with a NUL, made once on first use; null when
  // the string is mutable or holds anything outside ASCII.
  const char *asciiPointer() const;

  // New text for an immutable string nobody else holds (see Recycling.h).
  bool refillFromUTF8(const char *text, size_t length);

  UniString chars;

 private:
  // An immutable string's hash, once made; 0 until then (a string whose
  // hash is 0 makes it each time).
  mutable std::atomic<CFHashCode> hash_{0};
  // The 7-bit copy, made on first use (malloc'd, freed with the string);
  // kNotASCII once the text is known to hold anything else.
  mutable std::atomic<char *> ascii_{nullptr};
};

inline String *AsString(CFTypeRef ref) { return As<String>(ref, kTypeString); }
inline String *AsMutableString(CFTypeRef ref) {
  String *s = AsString(ref);
  return (s && s->isMutable()) ? s : nullptr;
}

// New string objects, returned as the public references (count 1).
CFStringRef NewString(UniString chars);
// An immutable string of a copy of count units, made in one allocation.
CFStringRef NewStringWithUnits(const UniChar *units, size_t count);
// An immutable string of UTF-8 text, decoded into one allocation; null when
// the bytes are not UTF-8.
CFStringRef NewStringFromUTF8(const char *text, size_t length);
CFMutableStringRef NewMutableString(UniString chars);

// Whether range lies inside a string of the given length.
inline bool RangeInside(CFRange range, CFIndex length) {
  return range.location >= 0 && range.length >= 0 && range.location <= length &&
         range.length <= length - range.location;
}

// Decode bytes in an encoding; false when they are not valid in it.
// UTF-8 bytes (no byte-order mark) appended to out; false, with out as it
// was, when they are not UTF-8.
bool DecodeUTF8Text(const char *text, size_t length, UniString *out);
bool DecodeBytes(const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, bool isExternalRepresentation,
                 UniString *out);

// Whether the bytes are UTF-16 units in the machine's order, at an address
// fit for units, with no byte-order mark to drop: the units as they are.
bool IsHostOrderUTF16(const UInt8 *bytes, CFIndex numBytes, CFStringEncoding encoding, bool isExternalRepresentation);

// Append UTF-8 (or, for bytes that are not UTF-8, Latin-1) text.
void AppendUTF8Lenient(const char *text, size_t length, UniString *out);

// Encode the whole text as UTF-8; unpaired surrogates become U+FFFD.
std::string ToUTF8(const UniString &chars);

// The text formatted from a format string and its arguments, added to out.
// target is the string whose characters out is, or null: where the
// conversions may read those characters, the text is made apart first.
void FormatAppend(UniString *out, const UniString &format, va_list arguments, const String *target);

// Find needle in hay within range with the search options (case
// insensitivity, backwards, anchored); false for an empty needle.
bool FindIn(const UniString &hay, const UniChar *needle, CFIndex needleLength, CFRange range,
            CFStringCompareFlags options, CFRange *result);

// Simple case folding of one UTF-16 unit (letters of Latin, Greek, Cyrillic).
UniChar FoldCase(UniChar c);
UniChar UpperCase(UniChar c);

}  // namespace cf

#endif
