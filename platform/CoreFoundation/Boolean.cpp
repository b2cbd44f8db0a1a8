// Core Foundation Booleans: two immortal objects.
#include "Runtime.h"
#include "UTF8Text.h"

#include <CoreFoundation/CFNumber.h>

#include <cstdio>

namespace cf {
namespace {

// Keeps one static object for true and one for false and exposes them as the two public constants.
// No function here creates another, so code may compare Booleans by address.
class BooleanValue final : public Object {
 public:
  // The second argument marks the object immortal, which static storage needs: it must not be
  // deleted by a release.
  explicit BooleanValue(bool value) : Object(kTypeBoolean, true), value_(value) {}
  const char *typeName() const override { return "CFBoolean"; }
  bool value() const { return value_; }
  CFHashCode hash() const override { return value_ ? 1 : 0; }
  CFStringRef copyDescription() const override {
    char text[96];
    std::snprintf(text, sizeof text, "<CFBoolean %p [%p]>{value = %s}", static_cast<const void *>(this),
                  static_cast<const void *>(kCFAllocatorDefault), value_ ? "true" : "false");
    return CreateStringFromUTF8(text);
  }

 private:
  const bool value_;
};

BooleanValue gTrue(true);
BooleanValue gFalse(false);

}  // namespace
}  // namespace cf

// The reference is the address of the Object base, so the upcast comes before the
// reinterpret_cast.
const CFBooleanRef kCFBooleanTrue = reinterpret_cast<CFBooleanRef>(static_cast<cf::Object *>(&cf::gTrue));
const CFBooleanRef kCFBooleanFalse = reinterpret_cast<CFBooleanRef>(static_cast<cf::Object *>(&cf::gFalse));

// ---------------------------------------------------------------- CFBooleanGetTypeID
CFTypeID CFBooleanGetTypeID(void) { return cf::kTypeBoolean; }

// ---------------------------------------------------------------- CFBooleanGetValue
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  cf::BooleanValue *b = cf::As<cf::BooleanValue>(boolean, cf::kTypeBoolean);
  // A null result from As reads as false.
  return b && b->value();
}
