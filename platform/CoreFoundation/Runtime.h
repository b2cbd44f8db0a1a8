// Internal object model of the Core Foundation layer (not a public header).
//
// Every CF object is a C++ object derived from cf::Object. A CFTypeRef is a
// pointer to one. The reference count starts at 1 (the Create/Copy rule);
// CFRelease deletes the object when the count reaches 0. Immortal objects
// (constant strings, kCFBooleanTrue, kCFNull, ...) ignore retain and release
// and are not counted as live.
#ifndef CHROMA_CF_RUNTIME_H
#define CHROMA_CF_RUNTIME_H

#include <CoreFoundation/CFBase.h>

#include <atomic>
#include <cstdint>

namespace cf {

// The registry of type identifiers: one per CF type of the layer, then one
// per object type of the other modules. Every module takes its identifiers
// from here, so no two types can share one.
enum TypeID : CFTypeID {
  kTypeNotAType = 0,
  kTypeNull,
  kTypeAllocator,
  kTypeString,
  kTypeArray,
  kTypeDictionary,
  kTypeNumber,
  kTypeBoolean,
  kTypeData,
  kTypeUUID,
  kTypeURL,
  kTypeBundle,
  kTypePlugIn,
  kTypeLocale,
  kTypeNumberFormatter,
  kTypeXMLParser,
  kTypeXMLNode,
  kTypeXMLTree,
  kTypeRunLoop,
  kTypeRunLoopSource,
  kTypeRunLoopTimer,
  kTypeReadStream,
  kTypeWriteStream,
  kTypeHost,
  kTypeNetService,
  kTypeSet,
  kTypeError,
  kTypeCharacterSet,
  kTypeDate,

  // Other modules' types; their names come from RegisterTypeName.
  kTypeFirstUnreserved = 64,
  kTypePrinter = kTypeFirstUnreserved,  // Print Core
  kTypeSession,
  kTypeTicket,
  kTypeEvent,  // Carbon
  kTypeEventQueue,
  kTypeHIObject,
  kTypeControl,  // HIToolbox
  kTypeWindow,
  kTypeNib,
  kTypeMenuBar,
  kTypeFirstFree  // nothing from here on is taken
};

class Object {
 public:
  explicit Object(CFTypeID type, bool immortal = false);
  virtual ~Object();
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;

  CFTypeID typeID() const { return type_; }
  bool immortal() const { return immortal_; }

  // Overridden by types with value semantics; the defaults compare identity.
  virtual bool equals(const Object *other) const { return this == other; }
  virtual CFHashCode hash() const { return reinterpret_cast<CFHashCode>(this) >> 4; }
  // Returns a new string (caller releases). Default: "<TypeName 0x...>".
  virtual CFStringRef copyDescription() const;
  // The text %@ puts into a formatted string (caller releases). Default: the
  // description.
  virtual CFStringRef copyFormattingDescription() const { return copyDescription(); }
  // Name of the type for descriptions ("CFString", ...).
  virtual const char *typeName() const = 0;

  void retain();
  // Takes a reference unless the count has already reached 0 (the object is
  // being destroyed); for tables that list objects without owning them.
  bool retainIfAlive();
  // Returns true when the object was destroyed.
  bool release();
  CFIndex retainCount() const;

 private:
  std::atomic<CFIndex> refs_{1};
  // Type identifiers are small numbers: 32 bits leave room in the object's
  // last word for a subclass's own flag (a string's mutability).
  const uint32_t type_;
  const bool immortal_;
};

// Name of a type identifier for CFCopyTypeIDDescription. The fixed types
// are known; a module with its own identifiers (from kTypeFirstUnreserved)
// registers their names once, before they are asked for. name must live for
// the whole process (a literal).
void RegisterTypeName(CFTypeID type, const char *name);
const char *TypeName(CFTypeID type);

// Cast a reference to the internal object; null stays null.
inline Object *ToObject(CFTypeRef ref) { return const_cast<Object *>(static_cast<const Object *>(ref)); }

// Checked downcast: returns null unless ref is non-null and of the given type.
template <class T>
T *As(CFTypeRef ref, CFTypeID type) {
  Object *o = ToObject(ref);
  return (o && o->typeID() == type) ? static_cast<T *>(o) : nullptr;
}

}  // namespace cf

#endif
