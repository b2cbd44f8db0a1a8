// CFNetwork host references. A host is only a name here: the name is
// resolved (getaddrinfo) when a connection to it is opened.
#include "HostInternal.h"

#include "CoreFoundation/Runtime.h"

#include <CoreFoundation/CFString.h>

#include <vector>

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
  // UTF-8 takes at most three bytes per UTF-16 code unit.
  std::vector<char> name(static_cast<size_t>(CFStringGetLength(hostname)) * 3 + 1);
  if (!CFStringGetCString(hostname, name.data(), static_cast<CFIndex>(name.size()), kCFStringEncodingUTF8))
    return nullptr;
  if (!name[0]) return nullptr;
  return reinterpret_cast<CFHostRef>(static_cast<cf::Object *>(new cf::Host(name.data())));
}
