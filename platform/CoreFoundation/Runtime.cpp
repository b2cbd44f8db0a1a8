// Core Foundation runtime: reference counting, type identifiers, equality,
// hashing and the live-object accounting that tests read.
#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include "testing/LiveObjects.h"

#include <cstdio>
#include <string>
#include <vector>

#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define CHROMA_HAVE_SINGLE_THREADED 1
#endif

namespace cf {
namespace {

// A process with one thread needs no atomic read-modify-write: nothing else
// can touch a count between its read and its write. The C library clears
// the flag before a second thread starts, and a thread that starts sees
// every count as the first one left it.
inline bool OneThread() {
#ifdef CHROMA_HAVE_SINGLE_THREADED
  return __libc_single_threaded;
#else
  return false;
#endif
}

inline void Add(std::atomic<CFIndex> &count, CFIndex delta) {
  if (OneThread())
    count.store(count.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  else
    count.fetch_add(delta, std::memory_order_relaxed);
}

constexpr CFTypeID kCountedTypes = 256;

// One count per type; the total is their sum, taken when asked, so that
// making or destroying an object costs one update of one count.
std::atomic<CFIndex> gLiveByType[kCountedTypes];
std::atomic<CFIndex> gLiveOtherTypes{0};  // identifiers past the table

void CountLive(CFTypeID type, CFIndex delta) {
  Add(type < kCountedTypes ? gLiveByType[type] : gLiveOtherTypes, delta);
}

}  // namespace

Object::Object(CFTypeID type, bool immortal) : type_(static_cast<uint32_t>(type)), immortal_(immortal) {
  if (!immortal_) CountLive(type_, 1);
}

Object::~Object() {
  if (!immortal_) CountLive(type_, -1);
}

void Object::retain() {
  if (!immortal_) Add(refs_, 1);
}

bool Object::retainIfAlive() {
  if (immortal_) return true;
  CFIndex n = refs_.load(std::memory_order_relaxed);
  while (n > 0) {
    if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

bool Object::release() {
  if (immortal_) return false;
  CFIndex before;
  if (OneThread()) {
    before = refs_.load(std::memory_order_relaxed);
    refs_.store(before - 1, std::memory_order_relaxed);
  } else {
    before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  }
  if (before == 1) {
    delete this;
    return true;
  }
  return false;
}

CFIndex Object::retainCount() const {
  // Immortal objects report a very large count, as the platform does.
  return immortal_ ? static_cast<CFIndex>(0x7fffffffffffffffL) : refs_.load(std::memory_order_relaxed);
}

CFStringRef Object::copyDescription() const {
  char text[128];
  std::snprintf(text, sizeof text, "<%s %p [%p]>", typeName(), static_cast<const void *>(this),
                static_cast<const void *>(kCFAllocatorDefault));
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

namespace {

// Names of the fixed type identifiers, in the order of cf::TypeID.
const char *const kFixedTypeNames[] = {
    nullptr,          "CFNull",          "CFAllocator",      "CFString",        "CFArray",
    "CFDictionary",   "CFNumber",        "CFBoolean",        "CFData",          "CFUUID",
    "CFURL",          "CFBundle",        "CFPlugIn",         "CFLocale",        "CFNumberFormatter",
    "CFXMLParser",    "CFXMLNode",       "CFTree",           "CFRunLoop",       "CFRunLoopSource",
    "CFRunLoopTimer", "CFReadStream",    "CFWriteStream",    "CFHost",          "CFNetService",
    "CFSet",          "CFError",         "CFCharacterSet",   "CFDate",
};
static_assert(sizeof kFixedTypeNames / sizeof kFixedTypeNames[0] == kTypeDate + 1, "a name for every fixed type");

std::atomic<const char *> gRegisteredNames[kCountedTypes];

}  // namespace

void RegisterTypeName(CFTypeID type, const char *name) {
  if (type >= kTypeFirstUnreserved && type < kCountedTypes) gRegisteredNames[type].store(name);
}

const char *TypeName(CFTypeID type) {
  if (type <= kTypeDate) return kFixedTypeNames[type];
  if (type < kCountedTypes) return gRegisteredNames[type].load();
  return nullptr;
}

namespace {

// The allocator objects exist only so that callers can pass them.
class Allocator final : public Object {
 public:
  Allocator() : Object(kTypeAllocator, true) {}
  const char *typeName() const override { return "CFAllocator"; }
};

class Null final : public Object {
 public:
  Null() : Object(kTypeNull, true) {}
  const char *typeName() const override { return "CFNull"; }
  CFStringRef copyDescription() const override {
    return CFStringCreateWithCString(kCFAllocatorDefault, "<CFNull>", kCFStringEncodingUTF8);
  }
};

Allocator gDefaultAllocator;
Allocator gMallocAllocator;
Allocator gNullAllocator;
Null gNull;

}  // namespace
}  // namespace cf

const CFAllocatorRef kCFAllocatorDefault = reinterpret_cast<CFAllocatorRef>(&cf::gDefaultAllocator);
const CFAllocatorRef kCFAllocatorSystemDefault = reinterpret_cast<CFAllocatorRef>(&cf::gDefaultAllocator);
const CFAllocatorRef kCFAllocatorMalloc = reinterpret_cast<CFAllocatorRef>(&cf::gMallocAllocator);
const CFAllocatorRef kCFAllocatorNull = reinterpret_cast<CFAllocatorRef>(&cf::gNullAllocator);
const CFNullRef kCFNull = reinterpret_cast<CFNullRef>(&cf::gNull);

// ---------------------------------------------------------------- CFRetain
CFTypeRef CFRetain(CFTypeRef ref) {
  if (ref) cf::ToObject(ref)->retain();
  return ref;
}

// ---------------------------------------------------------------- CFRelease
void CFRelease(CFTypeRef ref) {
  if (ref) cf::ToObject(ref)->release();
}

// ---------------------------------------------------------------- CFGetRetainCount
CFIndex CFGetRetainCount(CFTypeRef ref) { return ref ? cf::ToObject(ref)->retainCount() : 0; }

// ---------------------------------------------------------------- CFGetTypeID
CFTypeID CFGetTypeID(CFTypeRef ref) { return ref ? cf::ToObject(ref)->typeID() : cf::kTypeNotAType; }

CFTypeID CFNullGetTypeID(void) { return cf::kTypeNull; }

// ---------------------------------------------------------------- CFEqual
Boolean CFEqual(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const cf::Object *x = cf::ToObject(a);
  const cf::Object *y = cf::ToObject(b);
  if (x->typeID() != y->typeID()) return false;
  return x->equals(y);
}

// ---------------------------------------------------------------- CFHash
CFHashCode CFHash(CFTypeRef ref) { return ref ? cf::ToObject(ref)->hash() : 0; }

// ---------------------------------------------------------------- CFCopyDescription
CFStringRef CFCopyDescription(CFTypeRef ref) {
  if (!ref) return nullptr;
  return cf::ToObject(ref)->copyDescription();
}

// ---------------------------------------------------------------- CFCopyTypeIDDescription
// The type's name ("CFString"); null for an identifier no type has.
CFStringRef CFCopyTypeIDDescription(CFTypeID type_id) {
  const char *name = cf::TypeName(type_id);
  return name ? CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8) : nullptr;
}

// ---------------------------------------------------------------- CFShow
// Writes a string's own characters, or any other object's description, to
// standard error: characters below 0x80 as they are, others as "\u" and
// four lower-case hexadecimal digits, then a newline unless the text ends in
// one. A null object shows as "(null)". The line goes out in one write.
void CFShow(CFTypeRef obj) {
  if (!obj) {
    std::fputs("(null)\n", stderr);
    std::fflush(stderr);
    return;
  }
  CFStringRef text = CFGetTypeID(obj) == CFStringGetTypeID() ? static_cast<CFStringRef>(CFRetain(obj))
                                                             : CFCopyDescription(obj);
  CFIndex length = text ? CFStringGetLength(text) : 0;
  // The characters where the string keeps them, else a copy; the line in
  // room on the stack when it fits; then one pass.
  const UniChar *chars = text ? CFStringGetCharactersPtr(text) : nullptr;
  std::vector<UniChar> copy;
  if (!chars && length > 0) {
    copy.resize(static_cast<size_t>(length));
    CFStringGetCharacters(text, CFRangeMake(0, length), copy.data());
    chars = copy.data();
  }
  size_t count = static_cast<size_t>(length > 0 ? length : 0);
  size_t escapes = 0;
  for (size_t i = 0; i < count; ++i) escapes += chars[i] >= 0x80;
  char room[1024];
  std::string big;
  size_t needed = count + 5 * escapes + 1;
  char *line = room;
  if (needed > sizeof room) {
    big.resize(needed);
    line = &big[0];
  }
  char *out = line;
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < count; ++i) {
    UniChar c = chars[i];
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
      continue;
    }
    *out++ = '\\';
    *out++ = 'u';
    *out++ = kHex[(c >> 12) & 0xF];
    *out++ = kHex[(c >> 8) & 0xF];
    *out++ = kHex[(c >> 4) & 0xF];
    *out++ = kHex[c & 0xF];
  }
  bool endsInNewline = count > 0 && chars[count - 1] == '\n';
  if (!endsInNewline) *out++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(out - line), stderr);
  std::fflush(stderr);
  if (text) CFRelease(text);
}

// ---------------------------------------------------------------- testing hooks
CFIndex CFTestingLiveObjectCount(void) {
  CFIndex total = cf::gLiveOtherTypes.load(std::memory_order_relaxed);
  for (const std::atomic<CFIndex> &count : cf::gLiveByType) total += count.load(std::memory_order_relaxed);
  return total;
}

CFIndex CFTestingLiveObjectCountOfType(CFTypeID type) {
  return type < cf::kCountedTypes ? cf::gLiveByType[type].load(std::memory_order_relaxed) : 0;
}
