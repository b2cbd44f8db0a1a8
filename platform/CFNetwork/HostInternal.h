// Host reference internals shared inside CFNetwork (not a public header).
#ifndef CHROMA_CFNETWORK_HOSTINTERNAL_H
#define CHROMA_CFNETWORK_HOSTINTERNAL_H

#include <CFNetwork/CFHost.h>

#include <string>

namespace cf {

// The host's name in UTF-8, as given to CFHostCreateWithName; empty for a
// reference that is not a host.
std::string HostName(CFHostRef host);

}  // namespace cf

#endif
