// A host name with two addresses, ::1 and then 127.0.0.1, as many hosts
// files give "localhost": a stream pair reaches a peer that listens on only
// one of them. The name is resolved by this test's own getaddrinfo, which
// answers for kTwofold with the resolver's results for the two numeric
// addresses and leaves every other name to the C library; the sockets and
// connections are real.
#include <CFNetwork/CFNetwork.h>

#include "testing/LiveObjects.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {
const char kTwofold[] = "twofold.chroma.test";
}

// The C library's resolver with one more name. Used by the platform
// library too (symbols of the executable come first).
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **res) {
  using Resolver = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
  static Resolver next = reinterpret_cast<Resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!node || std::strcmp(node, kTwofold) != 0) return next(node, service, hints, res);
  addrinfo numeric = hints ? *hints : addrinfo{};
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo *first = nullptr, *second = nullptr;
  int rc = next("::1", service, &numeric, &first);
  if (rc != 0) return rc;
  rc = next("127.0.0.1", service, &numeric, &second);
  if (rc != 0) {
    freeaddrinfo(first);
    return rc;
  }
  addrinfo *last = first;
  while (last->ai_next) last = last->ai_next;
  last->ai_next = second;
  *res = first;
  return 0;
}

namespace {

// A listener on one loopback address with a free port; accepts one
// connection and answers "pong" to its first bytes.
class OneAddressPeer {
 public:
  explicit OneAddressPeer(int family) {
    listener_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) {
      setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
      sockaddr_in6 a = {};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
      port_ = ntohs(a.sin6_port);
    } else {
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
      port_ = ntohs(a.sin_port);
    }
    ok_ = ok_ && listen(listener_, 4) == 0;
    if (!ok_) return;
    thread_ = std::thread([this] {
      pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) return;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[16];
      if (read(fd, buffer, sizeof buffer) > 0) (void)!write(fd, "pong", 4);
      close(fd);
    });
  }
  ~OneAddressPeer() {
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool ok_ = false;
  std::thread thread_;
};

TEST(SocketStreamAddresses, ThePeerIsReachedOnWhicheverAddressItListensOn) {
  CFRunLoopGetCurrent();
  // The name has both addresses, ::1 first.
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  ASSERT_EQ(0, getaddrinfo(kTwofold, "1", &hints, &list));
  ASSERT_TRUE(list && list->ai_next);
  EXPECT_EQ(AF_INET6, list->ai_family);
  EXPECT_EQ(AF_INET, list->ai_next->ai_family);
  freeaddrinfo(list);
  CFIndex live = CFTestingLiveObjectCount();
  struct Case {
    const char *name;
    int family;
  };
  for (const Case &c : {Case{"::1 only (the first address)", AF_INET6}, Case{"127.0.0.1 only (the second)", AF_INET}}) {
    SCOPED_TRACE(c.name);
    OneAddressPeer peer(c.family);
    ASSERT_TRUE(peer.ok()) << "no loopback listener for this family";
    CFStringRef name = CFStringCreateWithCString(nullptr, kTwofold, kCFStringEncodingUTF8);
    CFHostRef host = CFHostCreateWithName(nullptr, name);
    CFReadStreamRef read = nullptr;
    CFWriteStreamRef write = nullptr;
    CFStreamCreatePairWithSocketToCFHost(nullptr, host, peer.port(), &read, &write);
    ASSERT_TRUE(read && write);
    ASSERT_TRUE(CFWriteStreamOpen(write));
    ASSERT_TRUE(CFReadStreamOpen(read));
    const UInt8 ping[] = {'p', 'i', 'n', 'g'};
    EXPECT_EQ(4, CFWriteStreamWrite(write, ping, sizeof ping));
    UInt8 reply[8] = {};
    CFIndex got = 0;
    while (got < 4) {
      CFIndex n = CFReadStreamRead(read, reply + got, 4 - got);
      if (n <= 0) break;
      got += n;
    }
    EXPECT_EQ(std::string("pong"), std::string(reinterpret_cast<char *>(reply), static_cast<size_t>(got)));
    CFReadStreamClose(read);
    CFWriteStreamClose(write);
    CFRelease(read);
    CFRelease(write);
    CFRelease(host);
    CFRelease(name);
  }
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

}  // namespace
