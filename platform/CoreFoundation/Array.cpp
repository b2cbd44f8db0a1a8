// Core Foundation arrays: a vector of values, retained, released, compared
// and described through the array's callback table.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFArray.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cf {

// ---------------------------------------------------------------- description helpers
std::string PointerDescription(const void *value) {
  // On a 64-bit system "<0x", 16 digits, ">" and the NUL take 21 of these bytes.
  char text[32];
  std::snprintf(text, sizeof text, "<%p>", value);
  return text;
}

std::string TakeDescription(CFStringRef description) {
  // The characters are copied before the reference is given up. This function consumes the
  // caller's reference, so the caller must not release it again.
  std::string text = UTF8(description);
  if (description) CFRelease(description);
  return text;
}

void AppendTakenDescription(std::string *text, CFStringRef description) {
  if (!description) return;
  // The description comes from a client's callback and may be of another type. Such an object adds
  // no text but is still released at the end.
  if (CFGetTypeID(description) == CFStringGetTypeID()) {
    // A direct pointer saves the conversion. It is null when the string has no UTF-8 form ready to
    // hand out, and then the bytes are converted below.
    if (const char *direct = CFStringGetCStringPtr(description, kCFStringEncodingUTF8)) {
      text->append(direct);
    } else {
      // Straight into the text's tail, sized for the longest encoding.
      CFIndex length = CFStringGetLength(description);
      size_t at = text->size();
      // The text grows to the worst case first and is cut back afterwards. With 10 bytes present
      // and a maximum of 9 it grows to 19; if 5 bytes are used it ends at 15.
      text->resize(at + static_cast<size_t>(CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8)));
      CFIndex used = 0;
      CFIndex converted =
          CFStringGetBytes(description, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                           reinterpret_cast<UInt8 *>(&(*text)[at]), static_cast<CFIndex>(text->size() - at), &used);
      // Text that does not convert as a whole adds nothing, as with TakeDescription.
      text->resize(converted == length ? at + static_cast<size_t>(used) : at);
      // Text after a NUL character is cut off, as a C string would be.
      size_t nul = text->find('\0', at);
      if (nul != std::string::npos) text->resize(nul);
    }
  }
  CFRelease(description);
}

void AppendPointer(std::string *text, const void *pointer) {
  uintptr_t n = reinterpret_cast<uintptr_t>(pointer);
  // Zero needs its own text, as the digit loop below would produce no digits for it.
  if (n == 0) {
    text->append("(nil)");
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  // "0x" plus two digits for each byte, 18 characters for an 8-byte pointer. There is no NUL, so
  // append is given the length.
  char buffer[2 + 2 * sizeof n];
  char *end = buffer + sizeof buffer, *p = end;
  // Digits come out lowest first, so the buffer is filled from its end. 0x2a stores 'a', then '2'
  // before it, then the prefix.
  for (; n; n >>= 4) *--p = kHex[n & 0xF];
  *--p = 'x';
  *--p = '0';
  text->append(p, static_cast<size_t>(end - p));
}

void AppendEntryIndex(std::string *text, CFIndex index) {
  char buffer[32];
  char *end = buffer + sizeof buffer, *p = end;
  unsigned long n = static_cast<unsigned long>(index);
  // The body runs at least once, so index 0 prints as "0". For 107 the digits 7, 0 and 1 are
  // stored backwards from the end. The index must not be negative, since the unsigned cast would
  // make it huge.
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n);
  text->push_back('\t');
  text->append(p, static_cast<size_t>(end - p));
  text->append(" : ", 3);
}

std::string DescriptionOf(CFTypeRef object) {
  if (!object) return "(null)";
  return TakeDescription(CFCopyDescription(object));
}

namespace {

// These four adapt the Core Foundation calls to the callback signatures, dropping the allocator
// argument where there is one. They fill kCFTypeArrayCallBacks.
const void *TypeRetain(CFAllocatorRef, const void *value) { return CFRetain(value); }
void TypeRelease(CFAllocatorRef, const void *value) { CFRelease(value); }
CFStringRef TypeCopyDescription(const void *value) { return CFCopyDescription(value); }
Boolean TypeEqual(const void *a, const void *b) { return CFEqual(a, b); }

// The values are bare pointers, and what owning or comparing them means is left to callBacks_. A
// null callback switches that part off. Changes go through replace, clear or the non-const
// values(), each of which raises mutations_. Indexes and ranges are not checked inside the class:
// the C functions do that before calling.
class Array final : public Object {
 public:
  Array(const CFArrayCallBacks *callBacks, bool isMutable)
      : Object(kTypeArray), mutable_(isMutable) {
    // The table is copied, so the caller's own may go away. Without one, values are stored
    // unretained and compared by address.
    if (callBacks) callBacks_ = *callBacks;
  }
  ~Array() override { clear(); }

  const char *typeName() const override { return "CFArray"; }

  bool isMutable() const { return mutable_; }
  const CFArrayCallBacks &callBacks() const { return callBacks_; }
  CFIndex count() const { return static_cast<CFIndex>(values_.size()); }
  const void *at(CFIndex i) const { return values_[static_cast<size_t>(i)]; }

  bool validRange(CFRange r) const {
    // The length is compared with what is left after location, because location + length could
    // overflow. With 5 values, {5, 0} is a valid empty range, while {4, 2} fails as 2 > 1.
    return r.location >= 0 && r.length >= 0 && r.location <= count() && r.length <= count() - r.location;
  }

  const void *retain(const void *value) const {
    // The callback's result is what gets stored, so a callback may substitute another pointer,
    // such as a copy.
    return callBacks_.retain ? callBacks_.retain(kCFAllocatorDefault, value) : value;
  }
  void release(const void *value) const {
    if (callBacks_.release) callBacks_.release(kCFAllocatorDefault, value);
  }
  bool same(const void *a, const void *b) const {
    // Identical pointers count as equal without asking the callback.
    if (a == b) return true;
    return callBacks_.equal ? callBacks_.equal(a, b) : false;
  }

  // Counts changes, so that an enumeration notices the applier's own.
  unsigned long mutations() const { return mutations_; }
  // Compares addresses and does not use the equal callback, as the question is whether this very
  // pointer is still stored.
  bool holds(const void *value) const {
    for (const void *v : values_)
      if (v == value) return true;
    return false;
  }

  // Replaces the values in range by newCount new values (retained).
  void replace(CFRange range, const void *const *newValues, CFIndex newCount) {
    ++mutations_;
    // The new values may lie in this array's own storage: retain them into
    // a copy first when so, or when values are removed.
    bool alias = newCount > 0 && !values_.empty() && newValues >= values_.data() &&
                 newValues < values_.data() + values_.size();
    // A pure insertion from foreign memory needs no temporary copies. The raw pointers go in
    // first, and each slot is then overwritten with what retain returns.
    if (range.length == 0 && !alias) {
      values_.insert(values_.begin() + range.location, newValues, newValues + newCount);
      if (callBacks_.retain)
        for (CFIndex i = 0; i < newCount; ++i) {
          const void *&slot = values_[static_cast<size_t>(range.location + i)];
          slot = retain(slot);
        }
      return;
    }
    std::vector<const void *> added;
    added.reserve(static_cast<size_t>(newCount));
    // New values are retained before old ones are released. When a slot is set to the object it
    // already holds, the count goes from 1 to 2 and back to 1; the other order would destroy the
    // object.
    for (CFIndex i = 0; i < newCount; ++i) added.push_back(retain(newValues[i]));
    std::vector<const void *> removed(values_.begin() + range.location,
                                      values_.begin() + range.location + range.length);
    values_.erase(values_.begin() + range.location, values_.begin() + range.location + range.length);
    values_.insert(values_.begin() + range.location, added.begin(), added.end());
    // Release last: a removed value may own the array's other values.
    for (const void *v : removed) release(v);
  }

  void clear() {
    ++mutations_;
    std::vector<const void *> removed;
    // The array is already empty when the release callbacks run, so one that looks at it finds no
    // value that is going away.
    removed.swap(values_);
    for (const void *v : removed) release(v);
  }

  std::vector<const void *> &values() {
    ++mutations_;  // the caller may reorder them
    return values_;
  }
  // Read-only callers must reach this overload through a const pointer, or they would count as a
  // change.
  const std::vector<const void *> &values() const { return values_; }

  bool equals(const Object *other) const override {
    // The cast is unchecked, so other must be an Array. Values are compared with this array's
    // callback, not the other's.
    const Array *b = static_cast<const Array *>(other);
    if (count() != b->count()) return false;
    for (CFIndex i = 0; i < count(); ++i)
      if (!same(at(i), b->at(i))) return false;
    return true;
  }

  // The callback table has no hash function, so the count is the one thing equal arrays surely
  // share. Arrays of the same length therefore collide.
  CFHashCode hash() const override { return static_cast<CFHashCode>(count()); }

  CFStringRef copyDescription() const override {
    // "<CFArray %p [%p]>{type = %s, count = %ld, values = (\n"
    std::string text = "<CFArray ";
    text.reserve(64 + 32 * static_cast<size_t>(count()));
    AppendPointer(&text, static_cast<const void *>(this));
    text.append(" [");
    AppendPointer(&text, static_cast<const void *>(kCFAllocatorDefault));
    text.append("]>{type = ");
    text.append(mutable_ ? "mutable-small" : "immutable");
    text.append(", count = ");
    text.append(std::to_string(count()));
    text.append(", values = (\n");
    for (CFIndex i = 0; i < count(); ++i) {
      AppendEntryIndex(&text, i);
      // A callback that returns null adds no text, and the entry keeps just its index, as in "\t0
      // : \n".
      if (callBacks_.copyDescription)
        AppendTakenDescription(&text, callBacks_.copyDescription(at(i)));
      else
        text += PointerDescription(at(i));
      text += '\n';
    }
    text += ")}";
    return CreateStringFromUTF8(text);
  }

 private:
  CFArrayCallBacks callBacks_ = {0, nullptr, nullptr, nullptr, nullptr};
  std::vector<const void *> values_;
  // Fixed at creation. AsMutableArray tests it, which is how the mutating calls refuse immutable
  // arrays.
  const bool mutable_;
  unsigned long mutations_ = 0;
};

Array *AsArray(CFArrayRef ref) { return As<Array>(ref, kTypeArray); }

Array *AsMutableArray(CFMutableArrayRef ref) {
  Array *a = AsArray(ref);
  // An immutable array gives null, which the mutating calls treat as nothing to do.
  return (a && a->isMutable()) ? a : nullptr;
}

// The reference is the address of the Object base. The static_cast comes first because
// reinterpret_cast would not adjust the pointer.
CFMutableArrayRef ToRef(Array *a) { return reinterpret_cast<CFMutableArrayRef>(static_cast<Object *>(a)); }

}  // namespace
}  // namespace cf

using cf::Array;
using cf::AsArray;
using cf::AsMutableArray;

const CFArrayCallBacks kCFTypeArrayCallBacks = {0, cf::TypeRetain, cf::TypeRelease, cf::TypeCopyDescription,
                                                cf::TypeEqual};

// ---------------------------------------------------------------- CFArrayGetTypeID
CFTypeID CFArrayGetTypeID(void) { return cf::kTypeArray; }

// ---------------------------------------------------------------- CFArrayCreate
CFArrayRef CFArrayCreate(CFAllocatorRef, const void **values, CFIndex numValues,
                         const CFArrayCallBacks *callBacks) {
  // Null values are accepted when the count is 0.
  if (numValues < 0 || (numValues > 0 && !values)) return nullptr;
  Array *a = new Array(callBacks, false);
  a->replace(CFRangeMake(0, 0), values, numValues);
  return cf::ToRef(a);
}

// ---------------------------------------------------------------- CFArrayCreateCopy
CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
  Array *src = AsArray(theArray);
  if (!src) return nullptr;
  Array *a = new Array(&src->callBacks(), false);
  // The copy uses the source's callbacks, so each value is retained a second time, in the source's
  // way. The const cast selects the overload that leaves the source's change count alone;
  // otherwise copying inside an applier would look like a change.
  a->replace(CFRangeMake(0, 0), static_cast<const Array *>(src)->values().data(), src->count());
  return cf::ToRef(a);
}

// ---------------------------------------------------------------- CFArrayCreateMutable
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex capacity, const CFArrayCallBacks *callBacks) {
  // The capacity is checked for its sign and then ignored: it neither limits nor reserves
  // anything.
  if (capacity < 0) return nullptr;
  return cf::ToRef(new Array(callBacks, true));
}

// ---------------------------------------------------------------- CFArrayCreateMutableCopy
CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex capacity, CFArrayRef theArray) {
  Array *src = AsArray(theArray);
  if (!src || capacity < 0) return nullptr;
  Array *a = new Array(&src->callBacks(), true);
  a->replace(CFRangeMake(0, 0), static_cast<const Array *>(src)->values().data(), src->count());
  return cf::ToRef(a);
}

// ---------------------------------------------------------------- CFArrayGetCount
CFIndex CFArrayGetCount(CFArrayRef theArray) {
  Array *a = AsArray(theArray);
  return a ? a->count() : 0;
}

// ---------------------------------------------------------------- CFArrayGetCountOfValue
CFIndex CFArrayGetCountOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  Array *a = AsArray(theArray);
  if (!a || !a->validRange(range)) return 0;
  CFIndex n = 0;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->same(a->at(i), value)) ++n;
  return n;
}

// ---------------------------------------------------------------- CFArrayContainsValue
Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void *value) {
  return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

// ---------------------------------------------------------------- CFArrayGetValueAtIndex
const void *CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
  Array *a = AsArray(theArray);
  // A bad index and a stored null pointer both give null. The value is handed out without a
  // retain.
  if (!a || idx < 0 || idx >= a->count()) return nullptr;
  return a->at(idx);
}

// ---------------------------------------------------------------- CFArrayGetValues
void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void **values) {
  Array *a = AsArray(theArray);
  // The caller's buffer needs room for range.length pointers. They are not retained.
  if (!a || !values || !a->validRange(range)) return;
  for (CFIndex i = 0; i < range.length; ++i) values[i] = a->at(range.location + i);
}

// ---------------------------------------------------------------- CFArrayApplyFunction
void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void *context) {
  Array *a = AsArray(theArray);
  if (!a || !applier || !a->validRange(range)) return;
  // The applier sees the values present when the call began; one that it
  // removes meanwhile is not visited (it may be gone).
  const Array *view = a;
  std::vector<const void *> snapshot(view->values().begin() + range.location,
                                     view->values().begin() + range.location + range.length);
  const unsigned long start = a->mutations();
  for (const void *v : snapshot) {
    // While the count is unchanged the linear search is skipped. If the applier removes B during
    // its call for A in [A, B, C], B is passed over and C still visited. Values added meanwhile
    // are not in the snapshot.
    if (a->mutations() != start && !a->holds(v)) continue;
    applier(v, context);
  }
}

// ---------------------------------------------------------------- CFArrayGetFirstIndexOfValue
CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  Array *a = AsArray(theArray);
  if (!a || !a->validRange(range)) return kCFNotFound;
  for (CFIndex i = range.location; i < range.location + range.length; ++i)
    if (a->same(a->at(i), value)) return i;
  return kCFNotFound;
}

// ---------------------------------------------------------------- CFArrayGetLastIndexOfValue
CFIndex CFArrayGetLastIndexOfValue(CFArrayRef theArray, CFRange range, const void *value) {
  Array *a = AsArray(theArray);
  if (!a || !a->validRange(range)) return kCFNotFound;
  // CFIndex is signed, so an empty range at 0 starts at -1 and ends at once.
  for (CFIndex i = range.location + range.length - 1; i >= range.location; --i)
    if (a->same(a->at(i), value)) return i;
  return kCFNotFound;
}

// ---------------------------------------------------------------- CFArrayAppendValue
void CFArrayAppendValue(CFMutableArrayRef theArray, const void *value) {
  Array *a = AsMutableArray(theArray);
  // The address is that of the parameter, outside the array's storage, so this takes the quick
  // path of replace.
  if (a) a->replace(CFRangeMake(a->count(), 0), &value, 1);
}

// ---------------------------------------------------------------- CFArrayInsertValueAtIndex
void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  Array *a = AsMutableArray(theArray);
  // An index equal to the count is allowed and appends.
  if (a && idx >= 0 && idx <= a->count()) a->replace(CFRangeMake(idx, 0), &value, 1);
}

// ---------------------------------------------------------------- CFArraySetValueAtIndex
// Setting the index just past the end appends, as on the Mac.
void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void *value) {
  Array *a = AsMutableArray(theArray);
  if (!a || idx < 0 || idx > a->count()) return;
  // With 3 values, index 1 gives the range {1, 1} and replaces, while index 3 gives {3, 0} and
  // inserts at the end.
  a->replace(CFRangeMake(idx, idx < a->count() ? 1 : 0), &value, 1);
}

// ---------------------------------------------------------------- CFArrayRemoveValueAtIndex
void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
  Array *a = AsMutableArray(theArray);
  if (a && idx >= 0 && idx < a->count()) a->replace(CFRangeMake(idx, 1), nullptr, 0);
}

// ---------------------------------------------------------------- CFArrayRemoveAllValues
void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
  Array *a = AsMutableArray(theArray);
  if (a) a->clear();
}

// ---------------------------------------------------------------- CFArrayReplaceValues
void CFArrayReplaceValues(CFMutableArrayRef theArray, CFRange range, const void **newValues, CFIndex newCount) {
  Array *a = AsMutableArray(theArray);
  // The range must lie inside the array, and null newValues is accepted when newCount is 0, which
  // makes this a plain removal. newValues may point into the array itself, as replace copes with
  // that.
  if (!a || !a->validRange(range) || newCount < 0 || (newCount > 0 && !newValues)) return;
  a->replace(range, newValues, newCount);
}

// ---------------------------------------------------------------- CFArrayAppendArray
void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
  Array *a = AsMutableArray(theArray);
  Array *b = AsArray(otherArray);
  if (!a || !b || !b->validRange(otherRange)) return;
  // Copy first: the other array may be this one.
  const Array *from = b;
  std::vector<const void *> added(from->values().begin() + otherRange.location,
                                  from->values().begin() + otherRange.location + otherRange.length);
  // The values are retained with the callbacks of the receiving array, whatever the other array
  // uses.
  a->replace(CFRangeMake(a->count(), 0), added.data(), static_cast<CFIndex>(added.size()));
}

