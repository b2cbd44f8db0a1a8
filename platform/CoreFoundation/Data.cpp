// Core Foundation data: owned bytes in a vector, or the caller's bytes used
// in place (immutable data made without a copy).
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFData.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace cf {
namespace {

// Has two kinds of storage, chosen for good at construction: isExternal_ says whether the bytes
// are in owned_ or at external_. External data is never mutable, so the mutating functions only
// ever deal with owned_.
class Data final : public Object {
 public:
  // Owned bytes, a copy of the given ones.
  Data(const UInt8 *bytes, CFIndex length, bool isMutable, CFIndex capacity)
      : Object(kTypeData), mutable_(isMutable), capacity_(capacity) {
    // With length 0 the pointer is not touched, so null is acceptable for empty data.
    if (length > 0) owned_.assign(bytes, bytes + length);
  }
  // The caller's bytes in place; freed with free() when freeBytes.
  Data(const UInt8 *bytes, CFIndex length, bool freeBytes)
      : Object(kTypeData), mutable_(false), capacity_(0), external_(bytes), externalLength_(length),
        freeExternal_(freeBytes), isExternal_(true) {}
  ~Data() override {
    if (isExternal_ && freeExternal_) std::free(const_cast<UInt8 *>(external_));
  }

  const char *typeName() const override { return "CFData"; }
  bool isMutable() const { return mutable_; }

  CFIndex length() const { return isExternal_ ? externalLength_ : static_cast<CFIndex>(owned_.size()); }
  // Empty owned data gives null, whereas empty external data gives back whatever pointer the
  // caller supplied.
  const UInt8 *bytes() const {
    if (isExternal_) return external_;
    return owned_.empty() ? nullptr : owned_.data();
  }
  // For external data this vector is empty and says nothing about the contents; the functions
  // below reach it only through AsMutableData.
  std::vector<UInt8> &owned() { return owned_; }

  bool validRange(CFRange r) const {
    // Subtracting instead of adding location and length avoids overflow, and the earlier location
    // test keeps the difference from going negative. With 10 bytes, location 8 and length 3 fail
    // because 3 > 2; location 10 with length 0 passes.
    return r.location >= 0 && r.length >= 0 && r.location <= length() && r.length <= length() - r.location;
  }
  // Capacity 0 means no limit; any other value is a hard ceiling on the length.
  bool fits(CFIndex newLength) const { return newLength >= 0 && (capacity_ == 0 || newLength <= capacity_); }

  // The cast is unchecked, so other must already be known to be a Data. Mutability and capacity
  // play no part, and the length test keeps memcmp away from the null pointer of empty data.
  bool equals(const Object *other) const override {
    const Data *b = static_cast<const Data *>(other);
    return length() == b->length() && (length() == 0 || std::memcmp(bytes(), b->bytes(), length()) == 0);
  }

  // FNV-1a over at most the first 80 bytes, and the length.
  CFHashCode hash() const override {
    // Equal data hash alike, as the contract with equals demands. Data of one length that differ
    // only after byte 80 collide, and equals tells them apart.
    CFHashCode h = 14695981039346656037ul ^ static_cast<CFHashCode>(length());
    const UInt8 *p = bytes();
    for (CFIndex i = 0; i < length() && i < 80; ++i) h = (h ^ p[i]) * 1099511628211ul;
    return h;
  }

  CFStringRef copyDescription() const override {
    char head[160];
    std::snprintf(head, sizeof head, "<CFData %p [%p]>{length = %ld, capacity = %ld, bytes = 0x",
                  static_cast<const void *>(this), static_cast<const void *>(kCFAllocatorDefault), length(),
                  capacity_ ? capacity_ : length());
    std::string text = head;
    static const char kHex[] = "0123456789abcdef";
    const UInt8 *p = bytes();
    // Long data shows its first and last bytes, as the platform does.
    for (CFIndex i = 0; i < length(); ++i) {
      // Over 24 bytes, the first 16 and the last 8 are shown. With 30 bytes, i jumps from 16 to 22
      // and the loop ends after byte 29.
      if (length() > 24 && i == 16) {
        text += " ... ";
        i = length() - 8;
      }
      text += kHex[p[i] >> 4];
      text += kHex[p[i] & 15];
    }
    text += "}";
    return CreateStringFromUTF8(text);
  }

 private:
  const bool mutable_;
  const CFIndex capacity_;
  std::vector<UInt8> owned_;
  const UInt8 *external_ = nullptr;
  CFIndex externalLength_ = 0;
  bool freeExternal_ = false;
  bool isExternal_ = false;
};

Data *AsData(CFDataRef ref) { return As<Data>(ref, kTypeData); }

// Gives null for immutable data too, which turns the mutating functions into no-ops on it and
// keeps writes off the caller's external bytes.
Data *AsMutableData(CFMutableDataRef ref) {
  Data *d = AsData(ref);
  return (d && d->isMutable()) ? d : nullptr;
}

// The step through Object * makes the reference hold the address of the base part, whatever the
// layout of Data.
CFMutableDataRef ToRef(Data *d) { return reinterpret_cast<CFMutableDataRef>(static_cast<Object *>(d)); }

}  // namespace
}  // namespace cf

using cf::AsData;
using cf::AsMutableData;
using cf::Data;

// ---------------------------------------------------------------- CFDataGetTypeID
CFTypeID CFDataGetTypeID(void) { return cf::kTypeData; }

// ---------------------------------------------------------------- CFDataCreate
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8 *bytes, CFIndex length) {
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  return cf::ToRef(new Data(bytes, length, false, 0));
}

// ---------------------------------------------------------------- CFDataCreateWithBytesNoCopy
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8 *bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator) {
  // On this failure the buffer is not taken over and remains the caller's to free.
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  // With kCFAllocatorNull the buffer stays the caller's and must outlive the object. Any other
  // value hands it over, to be released with free() by the destructor.
  return cf::ToRef(new Data(bytes, length, bytesDeallocator != kCFAllocatorNull));
}

// ---------------------------------------------------------------- CFDataCreateCopy
CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
  Data *src = AsData(theData);
  if (!src) return nullptr;
  // Copies the bytes even when the source is immutable, so the result does not depend on a buffer
  // the source uses in place.
  return cf::ToRef(new Data(src->bytes(), src->length(), false, 0));
}

// ---------------------------------------------------------------- CFDataCreateMutable
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  if (capacity < 0) return nullptr;
  // The capacity is only recorded as a limit; no memory is reserved for it.
  return cf::ToRef(new Data(nullptr, 0, true, capacity));
}

// ---------------------------------------------------------------- CFDataCreateMutableCopy
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFDataRef theData) {
  Data *src = AsData(theData);
  // A nonzero capacity must hold all of the source; 0 always does, being unlimited.
  if (!src || capacity < 0 || (capacity > 0 && capacity < src->length())) return nullptr;
  return cf::ToRef(new Data(src->bytes(), src->length(), true, capacity));
}

// ---------------------------------------------------------------- CFDataGetLength
CFIndex CFDataGetLength(CFDataRef theData) {
  Data *d = AsData(theData);
  return d ? d->length() : 0;
}

// ---------------------------------------------------------------- CFDataGetBytePtr
const UInt8 *CFDataGetBytePtr(CFDataRef theData) {
  Data *d = AsData(theData);
  // The pointer belongs to the object. For mutable data, a later call that changes the length may
  // move the bytes and leave it dangling.
  return d ? d->bytes() : nullptr;
}

// ---------------------------------------------------------------- CFDataGetBytes
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8 *buffer) {
  Data *d = AsData(theData);
  // A range that does not fit copies nothing at all and leaves the buffer as it was. Length 0
  // returns early because bytes() may be null.
  if (!d || !buffer || !d->validRange(range) || range.length == 0) return;
  std::memcpy(buffer, d->bytes() + range.location, static_cast<size_t>(range.length));
}

// ---------------------------------------------------------------- CFDataGetMutableBytePtr
UInt8 *CFDataGetMutableBytePtr(CFMutableDataRef theData) {
  Data *d = AsMutableData(theData);
  // Empty data has no bytes to write to, so the length has to be set before asking for the
  // pointer.
  return (d && !d->owned().empty()) ? d->owned().data() : nullptr;
}

// ---------------------------------------------------------------- CFDataSetLength
void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
  Data *d = AsMutableData(theData);
  // Growth is filled with zeros and shrinking drops the tail. A length that is negative or above
  // the capacity changes nothing.
  if (d && d->fits(length)) d->owned().resize(static_cast<size_t>(length), 0);
}

// ---------------------------------------------------------------- CFDataIncreaseLength
void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
  Data *d = AsMutableData(theData);
  if (d && extraLength >= 0) CFDataSetLength(theData, d->length() + extraLength);
}

// ---------------------------------------------------------------- CFDataAppendBytes
void CFDataAppendBytes(CFMutableDataRef theData, const UInt8 *bytes, CFIndex length) {
  Data *d = AsMutableData(theData);
  // The append is all or nothing: with capacity 8 and 6 bytes present, adding 3 would make 9, so
  // none are added.
  if (!d || length <= 0 || !bytes || !d->fits(d->length() + length)) return;
  auto &v = d->owned();
  if (!v.empty() && bytes >= v.data() && bytes < v.data() + v.size()) {
    // Appending a part of itself: copy before the vector may move.
    std::vector<UInt8> added(bytes, bytes + length);
    v.insert(v.end(), added.begin(), added.end());
  } else {
    v.insert(v.end(), bytes, bytes + length);
  }
}

