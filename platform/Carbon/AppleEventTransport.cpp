// Apple-event transport: the application's per-user socket, served by the
// main thread's run loop, and sending a message to another application.
//
// Every connection carries one message (AppleEventsInternal.h). A message
// is accepted only from a peer of this user (SO_PEERCRED); one that is
// oversized, malformed or cut short is refused with a trace on standard
// error. Sockets are non-blocking and each read takes what is there, so a
// slow or hostile peer never holds up the loop. An accepted message becomes
// a Carbon event on the main queue; RunApplicationEventLoop sends it to the
// application target, whose standard handler (installed here) hands it to
// the Apple-event handler.
#include "Carbon/AppRegistry.h"
#include "Carbon/AppleEventsInternal.h"
#include "CoreFoundation/RunLoopInternal.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFURL.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace carbon {
namespace {

constexpr size_t kMaxConnections = 32;
constexpr time_t kConnectionLifetimeSeconds = 10;
constexpr int kSendTimeoutSeconds = 5;

void Refuse(const char *why) { std::fprintf(stderr, "Apple events: refused a message: %s\n", why); }

UInt32 GetU32(const UInt8 *p) {
  return static_cast<UInt32>(p[0]) | static_cast<UInt32>(p[1]) << 8 | static_cast<UInt32>(p[2]) << 16 |
         static_cast<UInt32>(p[3]) << 24;
}

time_t Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec;
}

// Queues an accepted message body for the main thread's handlers.
void PostMessage(const std::vector<UInt8> &body) {
  EventRef event = nullptr;
  if (CreateEvent(nullptr, kEventClassAppleEvent, kEventAppleEvent, 0, kEventAttributeNone, &event) != noErr) return;
  SetEventParameter(event, kEventParamAppleEventMessage, kEventParamAppleEventMessage, body.size(), body.data());
  PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
  ReleaseEvent(event);
}

// One accepted connection: reads its message, then closes.
class Connection final : public cf::RunLoopClient {
 public:
  explicit Connection(int fd) : fd_(fd), opened_(Now()) {}
  ~Connection() override {
    if (fd_ >= 0) close(fd_);
  }
  int pollDescriptor(short *events) override {
    *events = fd_ >= 0 ? POLLIN : 0;
    return fd_;
  }
  bool perform(short revents) override;
  void retainClient() override { ++refs_; }
  void releaseClient() override {
    if (--refs_ == 0) delete this;
  }
  bool expired(time_t now) const { return now - opened_ > kConnectionLifetimeSeconds; }
  // Leaves the run loop and drops the owner's reference.
  void finish();

 private:
  // Reads what is there; true once the connection is done with.
  bool readAvailable();

  int fd_;
  const time_t opened_;
  std::atomic<int> refs_{1};
  bool finished_ = false;
  std::vector<UInt8> data_;
};

class Listener final : public cf::RunLoopClient {
 public:
  int pollDescriptor(short *events) override {
    *events = fd_ >= 0 ? POLLIN : 0;
    return fd_;
  }
  bool perform(short revents) override;

  int fd_ = -1;
  std::string socketPath_;
  std::string bundlePath_;
  std::vector<Connection *> connections_;  // main thread only
};

Listener gListener;

void Connection::finish() {
  if (finished_) return;
  finished_ = true;
  auto &list = gListener.connections_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (*it == this) {
      list.erase(it);
      break;
    }
  }
  cf::RunLoopRemoveClient(CFRunLoopGetMain(), this, kCFRunLoopCommonModes);
  releaseClient();
}

bool Connection::readAvailable() {
  UInt8 buffer[16384];
  for (;;) {
    // Never read past the end of the message.
    size_t want = sizeof buffer;
    if (data_.size() >= 4) {
      const size_t total = 4 + static_cast<size_t>(GetU32(data_.data()));
      want = std::min(want, total - data_.size());
    } else {
      want = 4 - data_.size();
    }
    ssize_t n = recv(fd_, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) {
      Refuse(data_.empty() ? "connection closed without a message" : "message cut short");
      return true;
    }
    data_.insert(data_.end(), buffer, buffer + n);
    if (data_.size() < 4) continue;
    const size_t length = GetU32(data_.data());
    if (length > kMaxMessageBody) {
      Refuse("message too large");
      return true;
    }
    if (data_.size() < 4 + length) continue;
    std::vector<UInt8> body(data_.begin() + 4, data_.end());
    AppleEvent event;
    if (const char *problem = DecodeAppleEvent(body.data(), body.size(), &event)) {
      Refuse(problem);
      return true;
    }
    AEDisposeDesc(&event);
    PostMessage(body);
    return true;
  }
}

bool Connection::perform(short) {
  if (fd_ < 0 || finished_) return false;
  if (readAvailable()) {
    close(fd_);
    fd_ = -1;
    finish();
    return true;
  }
  return false;
}

// True when the peer of a connection runs as this user.
bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == geteuid();
}

bool Listener::perform(short) {
  // Connections that never finished their message make room first.
  const time_t now = Now();
  for (size_t i = 0; i < connections_.size();) {
    if (connections_[i]->expired(now)) {
      Refuse("message not completed in time");
      connections_[i]->finish();
    } else {
      ++i;
    }
  }
  bool delivered = false;
  for (int accepted = 0; accepted < 16; ++accepted) {
    int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    if (!PeerIsThisUser(fd)) {
      Refuse("the sender is another user");
      close(fd);
      continue;
    }
    if (connections_.size() >= kMaxConnections) {
      Refuse("too many unfinished connections");
      close(fd);
      continue;
    }
    Connection *c = new Connection(fd);
    connections_.push_back(c);
    // The message of a launch is already waiting: serve it at once, so the
    // events keep the order of their connections.
    c->retainClient();
    delivered = c->perform(0) || delivered;
    if (std::find(connections_.begin(), connections_.end(), c) != connections_.end())
      cf::RunLoopAddClient(CFRunLoopGetMain(), c, kCFRunLoopCommonModes);
    c->releaseClient();
  }
  return delivered;
}

// The socket a launch handed over.
struct Inherited {
  int fd = -1;
  std::string path;
};

// True when fd is a listening Unix socket bound to path.
bool IsListeningSocketAt(int fd, const std::string &path) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int listening = 0;
  socklen_t size = sizeof listening;
  if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) return false;
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 || address.sun_family != AF_UNIX)
    return false;
  return std::strncmp(address.sun_path, path.c_str(), sizeof address.sun_path) == 0;
}

// The socket named in the environment, when it is the listening socket at
// the path given there (so a descriptor that only has its number is not
// taken for it).
Inherited TakeInheritedSocket() {
  Inherited inherited;
  const char *value = std::getenv(kInheritedSocketVariable);
  if (!value) return inherited;
  char *end = nullptr;
  long fd = std::strtol(value, &end, 10);
  if (end == value || *end != ':' || fd < 3 || fd > INT_MAX) return inherited;
  std::string path(end + 1);
  if (!IsListeningSocketAt(static_cast<int>(fd), path)) return inherited;
  // Programs this one starts do not inherit it.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  int flags = fcntl(static_cast<int>(fd), F_GETFL);
  fcntl(static_cast<int>(fd), F_SETFL, flags | O_NONBLOCK);
  inherited.fd = static_cast<int>(fd);
  inherited.path = path;
  return inherited;
}

// The canonical path of the main bundle when it is an application bundle.
std::string MainApplicationBundlePath() {
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return std::string();
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  if (!url) return std::string();
  char path[PATH_MAX], resolved[PATH_MAX];
  bool ok = CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(path), sizeof path) &&
            realpath(path, resolved);
  CFRelease(url);
  if (!ok) return std::string();
  struct stat st;
  std::string bundlePath(resolved);
  if (stat((bundlePath + "/Contents/Info.plist").c_str(), &st) != 0) return std::string();
  return bundlePath;
}

void StopListening() {
  if (gListener.fd_ < 0) return;
  unlink(gListener.socketPath_.c_str());
  if (!gListener.bundlePath_.empty()) UnregisterRunningApp(gListener.bundlePath_, getpid());
}

// The standard handler of the application target for Apple events: hands
// the event to the Apple-event handler of its class and id.
OSStatus StandardAppleEventHandler(EventHandlerCallRef, EventRef event, void *) {
  ByteCount size = 0;
  if (GetEventParameter(event, kEventParamAppleEventMessage, kEventParamAppleEventMessage, nullptr, 0, &size,
                        nullptr) != noErr)
    return eventNotHandledErr;
  std::vector<UInt8> body(size);
  GetEventParameter(event, kEventParamAppleEventMessage, kEventParamAppleEventMessage, nullptr, size, nullptr,
                    body.data());
  AppleEvent appleEvent;
  if (DecodeAppleEvent(body.data(), body.size(), &appleEvent)) return eventNotHandledErr;
  DispatchAppleEvent(&appleEvent);
  AEDisposeDesc(&appleEvent);
  return noErr;
}

void Listen() {
  std::string bundlePath = MainApplicationBundlePath();
  Inherited inherited = TakeInheritedSocket();
  if (inherited.fd >= 0) {
    gListener.fd_ = inherited.fd;
    gListener.socketPath_ = inherited.path;
  } else {
    gListener.fd_ = CreateListeningSocket(&gListener.socketPath_);
    if (gListener.fd_ < 0) {
      std::fprintf(stderr, "Apple events: cannot open this application's socket\n");
      return;
    }
    // Started by other means than a launch: make it findable.
    ProcessStamp self;
    if (!bundlePath.empty() && ReadProcessStamp(getpid(), &self) &&
        RegisterRunningApp(bundlePath, self, gListener.socketPath_) != 0)
      bundlePath.clear();
  }
  gListener.bundlePath_ = bundlePath;
  static const EventTypeSpec kAppleEventType = {kEventClassAppleEvent, kEventAppleEvent};
  InstallEventHandler(GetApplicationEventTarget(), StandardAppleEventHandler, 1, &kAppleEventType, nullptr,
                      nullptr);
  std::atexit(StopListening);
  cf::RunLoopAddClient(CFRunLoopGetMain(), &gListener, kCFRunLoopCommonModes);
}

}  // namespace

void StartAppleEventListener() {
  static std::once_flag once;
  std::call_once(once, Listen);
}

int SendMessageToSocket(const std::string &path, const std::vector<UInt8> &message) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int error = 0;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    error = errno;
  } else if (!PeerIsThisUser(fd)) {
    error = EPERM;  // a socket of another user: send nothing
  } else {
    // The receiver takes the message when its loop comes round: wait for
    // room in the socket buffer, but not forever.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit{kSendTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    size_t sent = 0;
    while (sent < message.size()) {
      ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      sent += static_cast<size_t>(n);
    }
  }
  close(fd);
  return error;
}

}  // namespace carbon
