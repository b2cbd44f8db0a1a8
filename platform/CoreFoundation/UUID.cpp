// Core Foundation UUIDs on libuuid: sixteen bytes, compared and hashed by
// value; constant UUIDs are immortal and shared per value.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFUUID.h>
#include <uuid/uuid.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace cf {
namespace {

using Bytes16 = std::array<UInt8, 16>;

// Holds sixteen bytes that are fixed at construction, so an object can be shared between holders
// and its hash cannot change while it is a key. Equality, hash and text are all worked out from
// those bytes alone; the immortal flag goes straight to Object and plays no part in comparison, so
// a constant UUID equals a created one with the same bytes.
class UUID final : public Object {
 public:
  explicit UUID(const Bytes16 &bytes, bool immortal = false) : Object(kTypeUUID, immortal), bytes_(bytes) {}

  const char *typeName() const override { return "CFUUID"; }
  const Bytes16 &bytes() const { return bytes_; }

  // The cast is unchecked, so other must already be known to be a UUID.
  bool equals(const Object *other) const override { return bytes_ == static_cast<const UUID *>(other)->bytes_; }

  // XORs the two halves, so equal bytes give equal hashes. memcpy avoids reading the byte array
  // through a wider type; two identical halves cancel out to 0, which is a valid hash.
  CFHashCode hash() const override {
    CFHashCode h;
    std::memcpy(&h, bytes_.data(), sizeof h);
    CFHashCode l;
    std::memcpy(&l, bytes_.data() + 8, sizeof l);
    return h ^ l;
  }

  std::string text() const {
    // 32 hex digits, 4 hyphens and the closing NUL make 37.
    char out[37];
    uuid_unparse_upper(bytes_.data(), out);
    return out;
  }

  CFStringRef copyDescription() const override {
    char head[96];
    std::snprintf(head, sizeof head, "<CFUUID %p> ", static_cast<const void *>(this));
    return CreateStringFromUTF8(head + text());
  }

 private:
  const Bytes16 bytes_;
};

UUID *AsUUID(CFUUIDRef ref) { return As<UUID>(ref, kTypeUUID); }

// Goes through Object first because reinterpret_cast adjusts no address: the reference has to be
// the address of the Object part.
CFUUIDRef ToRef(UUID *u) { return reinterpret_cast<CFUUIDRef>(static_cast<Object *>(u)); }

CFUUIDRef Create(const Bytes16 &bytes) { return ToRef(new UUID(bytes)); }

// The table of constant UUIDs; they live as long as the process.
std::mutex &ConstantsLock() {
  static std::mutex lock;
  return lock;
}
std::map<Bytes16, UUID *> &Constants() {
  // Allocated and not deleted, so no static destructor takes the table away from code that still
  // runs at exit.
  static auto *table = new std::map<Bytes16, UUID *>();
  return *table;
}

}  // namespace
}  // namespace cf

using cf::AsUUID;
using cf::Bytes16;

// ---------------------------------------------------------------- CFUUIDGetTypeID
CFTypeID CFUUIDGetTypeID(void) { return cf::kTypeUUID; }

// ---------------------------------------------------------------- CFUUIDCreate
CFUUIDRef CFUUIDCreate(CFAllocatorRef) {
  Bytes16 bytes;
  uuid_generate_random(bytes.data());
  return cf::Create(bytes);
}

// ---------------------------------------------------------------- CFUUIDCreateWithBytes
CFUUIDRef CFUUIDCreateWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4, UInt8 b5,
                                UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11, UInt8 b12,
                                UInt8 b13, UInt8 b14, UInt8 b15) {
  return cf::Create(Bytes16{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15});
}

// ---------------------------------------------------------------- CFUUIDCreateFromString
CFUUIDRef CFUUIDCreateFromString(CFAllocatorRef, CFStringRef uuidStr) {
  std::string text;
  if (!cf::GetUTF8(uuidStr, &text)) return nullptr;
  // Strips one pair of braces: 38 characters become the 36 between them.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  Bytes16 bytes;
  // The length is checked on the std::string because uuid_parse stops at the first NUL: 36 good
  // characters followed by NUL and more text would otherwise pass.
  if (text.size() != 36 || uuid_parse(text.c_str(), bytes.data()) != 0) return nullptr;
  return cf::Create(bytes);
}

// ---------------------------------------------------------------- CFUUIDCreateString
CFStringRef CFUUIDCreateString(CFAllocatorRef, CFUUIDRef uuid) {
  cf::UUID *u = AsUUID(uuid);
  return u ? cf::CreateStringFromUTF8(u->text()) : nullptr;
}

// ---------------------------------------------------------------- CFUUIDGetConstantUUIDWithBytes
CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 b0, UInt8 b1, UInt8 b2, UInt8 b3, UInt8 b4,
                                         UInt8 b5, UInt8 b6, UInt8 b7, UInt8 b8, UInt8 b9, UInt8 b10, UInt8 b11,
                                         UInt8 b12, UInt8 b13, UInt8 b14, UInt8 b15) {
  Bytes16 bytes{b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  // Held over both lookup and insertion, so two threads asking for the same bytes get the same
  // object.
  std::lock_guard<std::mutex> hold(cf::ConstantsLock());
  // operator[] adds a null entry for bytes not seen before, and null is what tells the next line
  // to make the object. The reference writes it straight into the table.
  cf::UUID *&slot = cf::Constants()[bytes];
  if (!slot) slot = new cf::UUID(bytes, true);
  return cf::ToRef(slot);
}

// ---------------------------------------------------------------- CFUUIDGetUUIDBytes
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  CFUUIDBytes out;
  // A reference that AsUUID turns down gives sixteen zero bytes.
  std::memset(&out, 0, sizeof out);
  if (cf::UUID *u = AsUUID(uuid)) std::memcpy(&out, u->bytes().data(), sizeof out);
  return out;
}

// ---------------------------------------------------------------- CFUUIDCreateFromUUIDBytes
CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  Bytes16 b;
  // CFUUIDBytes is sixteen single-byte fields in order, so it copies over as one block.
  std::memcpy(b.data(), &bytes, sizeof bytes);
  return cf::Create(b);
}
