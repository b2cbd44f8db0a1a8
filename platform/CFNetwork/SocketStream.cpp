// CFNetwork socket stream pairs: one non-blocking TCP connection under a
// read stream and a write stream.
#include <CFNetwork/CFSocketStream.h>

#include "CoreFoundation/StreamInternal.h"
#include "HostInternal.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace cf {
namespace {

class SocketTransport final : public StreamTransport {
 public:
  SocketTransport(std::string host, SInt32 port) : host_(std::move(host)), port_(port) {}
  ~SocketTransport() override {
    if (fd_ >= 0) ::close(fd_);
    if (addresses_) freeaddrinfo(addresses_);
  }

  int start() override;
  State progress(bool wait, int *error) override;
  int descriptor() const override { return fd_; }
  CFIndex read(UInt8 *buffer, CFIndex length, int *error) override;
  int peek(int *error) override;
  CFIndex write(const UInt8 *buffer, CFIndex length, int *error) override;
  bool writable() override;
  int takeError() override;
  void closeSide(bool readSide) override;

 private:
  // Starts a connect to the next address; false when none is left.
  bool connectNext();
  void failWith(int error) {
    state_ = kFailed;
    error_ = error;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::string host_;
  const SInt32 port_;
  std::mutex mutex_;
  State state_ = kIdle;
  int error_ = 0;
  int fd_ = -1;
  addrinfo *addresses_ = nullptr;
  addrinfo *next_ = nullptr;
  bool readClosed_ = false;
  bool writeClosed_ = false;
};

int SocketTransport::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ != kIdle) return state_ == kFailed ? error_ : 0;
  if (port_ <= 0 || port_ > 65535) {
    failWith(EINVAL);
    return error_;
  }
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Every address of the name, in the resolver's order, each tried in turn
  // (connectNext). No AI_ADDRCONFIG: it drops ::1 on a host whose only IPv6
  // address is the loopback, and a peer listening on ::1 alone would then
  // never be reached; an address family the host cannot use simply fails
  // and the next address is tried.
  hints.ai_flags = AI_NUMERICSERV;
  std::string service = std::to_string(port_);
  int rc = getaddrinfo(host_.c_str(), service.c_str(), &hints, &addresses_);
  if (rc != 0) {
    addresses_ = nullptr;
    failWith(rc == EAI_SYSTEM ? errno : EHOSTUNREACH);
    return error_;
  }
  next_ = addresses_;
  state_ = kConnecting;
  connectNext();  // a failure at once shows in the status
  return 0;
}

bool SocketTransport::connectNext() {
  while (next_) {
    addrinfo *a = next_;
    next_ = next_->ai_next;
    if (fd_ >= 0) ::close(fd_);
    fd_ = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd_ < 0) {
      error_ = errno;
      continue;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, a->ai_addr, a->ai_addrlen) == 0) {
      state_ = kConnected;
      return true;
    }
    if (errno == EINPROGRESS) return true;
    error_ = errno;
  }
  failWith(error_ ? error_ : ECONNREFUSED);
  return false;
}

StreamTransport::State SocketTransport::progress(bool wait, int *error) {
  std::lock_guard<std::mutex> lock(mutex_);
  while (state_ == kConnecting) {
    pollfd p = {fd_, POLLOUT, 0};
    int n = poll(&p, 1, wait ? -1 : 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    int soError = 0;
    socklen_t len = sizeof soError;
    if (n < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
    if (soError == 0) {
      state_ = kConnected;
      break;
    }
    // This address refused: go on with the next one, if any.
    error_ = soError;
    if (!connectNext()) break;
  }
  if (state_ == kFailed && error) *error = error_;
  return state_;
}

CFIndex SocketTransport::read(UInt8 *buffer, CFIndex length, int *error) {
  if (length == 0) return 0;
  for (;;) {
    ssize_t n = recv(fd_, buffer, static_cast<size_t>(length), 0);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *error = errno;
      return -1;
    }
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

int SocketTransport::peek(int *error) {
  UInt8 byte;
  ssize_t n = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return 1;
  if (n == 0) return 0;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -2;
  *error = errno;
  return -1;
}

CFIndex SocketTransport::write(const UInt8 *buffer, CFIndex length, int *error) {
  CFIndex done = 0;
  while (done < length) {
    // MSG_NOSIGNAL: a peer that has gone is an error, not a signal.
    ssize_t n = send(fd_, buffer + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {fd_, POLLOUT, 0};
      if (poll(&p, 1, -1) < 0 && errno != EINTR) {
        *error = errno;
        return done ? done : -1;
      }
      continue;
    }
    *error = n < 0 ? errno : EPIPE;
    return done ? done : -1;
  }
  return done;
}

bool SocketTransport::writable() {
  pollfd p = {fd_, POLLOUT, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

int SocketTransport::takeError() {
  int soError = 0;
  socklen_t len = sizeof soError;
  if (fd_ < 0 || getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) return 0;
  return soError;
}

void SocketTransport::closeSide(bool readSide) {
  std::lock_guard<std::mutex> lock(mutex_);
  (readSide ? readClosed_ : writeClosed_) = true;
  if (fd_ < 0) return;
  if (readClosed_ && writeClosed_) {
    ::close(fd_);
    fd_ = -1;
    if (state_ != kFailed) state_ = kFailed, error_ = EBADF;
  } else if (!readSide && state_ == kConnected) {
    // The peer sees the end of the data; replies can still be read.
    shutdown(fd_, SHUT_WR);
  }
}

}  // namespace
}  // namespace cf

// ---------------------------------------------------------------- CFStreamCreatePairWithSocketToCFHost
void CFStreamCreatePairWithSocketToCFHost(CFAllocatorRef, CFHostRef host, SInt32 port, CFReadStreamRef *readStream,
                                          CFWriteStreamRef *writeStream) {
  if (readStream) *readStream = nullptr;
  if (writeStream) *writeStream = nullptr;
  std::string name = cf::HostName(host);
  if (name.empty()) return;
  auto transport = std::make_shared<cf::SocketTransport>(name, port);
  if (readStream) *readStream = cf::CreateReadStream(transport);
  if (writeStream) *writeStream = cf::CreateWriteStream(transport);
}
