// A real TCP peer on 127.0.0.1 for the tests of streams and of the link: it
// listens on a free port and runs a script with the one connection it
// accepts, on its own thread.
#ifndef CHROMA_TESTS_SUPPORT_LOOPBACKPEER_H
#define CHROMA_TESTS_SUPPORT_LOOPBACKPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace chroma_test {

class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(int fd)> script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && listen(listener_, 4) == 0;
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, script] {
      // Accept the one connection; give up only once asked to stop and no
      // connection is waiting (a client that connected is always served).
      for (;;) {
        pollfd p = {listener_, POLLIN, 0};
        if (poll(&p, 1, 20) == 1) break;
        if (stop_) return;
      }
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      close(fd);
    });
  }
  ~LoopbackPeer() { join(); }
  // Waits for the script to end (after the peer's connection has closed).
  void join() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }
  // Whether it listens: false when the socket could not be bound.
  bool listening() const { return bound_; }

  static bool WriteAll(int fd, const void *bytes, size_t length) {
    const char *p = static_cast<const char *>(bytes);
    while (length > 0) {
      ssize_t n = write(fd, p, length);
      if (n <= 0) return false;
      p += n;
      length -= static_cast<size_t>(n);
    }
    return true;
  }
  static bool WriteAll(int fd, const std::string &bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }
  // Up to count bytes: fewer when the connection ends first.
  static std::string ReadExactly(int fd, size_t count) {
    std::string got;
    char buffer[4096];
    while (got.size() < count) {
      ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  // Everything until the connection ends.
  static std::string ReadAll(int fd) {
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<size_t>(n));
    return all;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace chroma_test

#endif
