// CFNetwork host references. A host is only a name here: the name is
// resolved (getaddrinfo) when a connection to it is opened.
#include "HostInternal.h"

#include "CoreFoundation/Runtime.h"
#include "CoreFoundation/UTF8Text.h"

#include <CoreFoundation/CFString.h>

#include <string>

namespace cf {
namespace {

class Host final : public Object {
 public:
  explicit Host(std::string name) : Object(kTypeHost), name(std::move(name)) {}
  const char *typeName() const override { return "CFHost"; }
  const std::string name;
};

}  // namespace

std::string HostName(CFHostRef host) {
  const Host *h = As<Host>(host, kTypeHost);
  return h ? h->name : std::string();
}

}  // namespace cf

// ---------------------------------------------------------------- CFHostGetTypeID
CFTypeID CFHostGetTypeID(void) { return cf::kTypeHost; }

// ---------------------------------------------------------------- CFHostCreateWithName
CFHostRef CFHostCreateWithName(CFAllocatorRef, CFStringRef hostname) {
  if (!hostname || CFGetTypeID(hostname) != CFStringGetTypeID()) return nullptr;
  // A name with a NUL in it would resolve as another, shorter one.
  std::string name;
  if (!cf::GetUTF8CString(hostname, &name) || name.empty()) return nullptr;
  return reinterpret_cast<CFHostRef>(static_cast<cf::Object *>(new cf::Host(name)));
}
