// A private mDNS responder for tests: avahi-daemon on a private message bus,
// and avahi-publish announcing one service through it.
//
// Where the process may make namespaces (root, as here and in CI), the daemon
// runs in a network namespace of its own with only loopback up, and with a
// private /run, so that its multicast never reaches a real network and
// parallel tests each get their own daemon. Clients in the test process reach
// it over the bus socket, which is a file and so crosses network namespaces.
// Without namespaces the daemon serves loopback only, and daemons of parallel
// tests take turns under a lock file.
#ifndef CHROMA_TESTS_AVAHIDAEMON_H
#define CHROMA_TESTS_AVAHIDAEMON_H

#include <sys/types.h>

#include <string>

#include "DbusDaemon.h"

namespace chroma_test {

class AvahiDaemon {
 public:
  AvahiDaemon() = default;
  ~AvahiDaemon() { stop(); }
  AvahiDaemon(const AvahiDaemon &) = delete;
  AvahiDaemon &operator=(const AvahiDaemon &) = delete;

  // Why a daemon cannot run here, or "" when it can: without namespaces it
  // keeps its pid file in /run/avahi-daemon, which only root may make.
  static std::string Unavailable();

  // Starts the daemon on the bus at busAddress and waits until it serves.
  bool start(const std::string &busAddress, std::string *error);
  void stop();

  pid_t pid() const { return pid_; }
  // True when the daemon runs in its own network namespace.
  bool isolated() const { return isolated_; }
  const std::string &busAddress() const { return bus_; }

 private:
  std::string dir_;
  std::string bus_;
  pid_t pid_ = -1;
  int lockFd_ = -1;
  bool isolated_ = false;
  bool createdRunDir_ = false;  // shared network: this daemon made /run/avahi-daemon
};

class AvahiPublisher {
 public:
  AvahiPublisher() = default;
  ~AvahiPublisher() { stop(); }
  AvahiPublisher(const AvahiPublisher &) = delete;
  AvahiPublisher &operator=(const AvahiPublisher &) = delete;

  // Publishes name as a service of type (such as "_pdl-datastream._tcp") on
  // port, and waits until the daemon has established it.
  bool start(const std::string &busAddress, const std::string &name, const std::string &type, int port,
             std::string *error);
  void stop();

  pid_t pid() const { return pid_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// A bus and a daemon together, with DBUS_SYSTEM_BUS_ADDRESS of this process
// pointing at the bus, as a client library expects.
class AvahiEnvironment {
 public:
  bool start(std::string *error);
  void stop();
  const std::string &busAddress() const { return bus_.address(); }
  bool isolated() const { return avahi_.isolated(); }
  // The mDNS daemon's and the bus's process ids (-1 when not running).
  pid_t daemonPid() const { return avahi_.pid(); }
  pid_t busPid() const { return bus_.pid(); }

 private:
  DbusDaemon bus_;
  AvahiDaemon avahi_;
};

// A service name no other test run uses: prefix, this process id and a counter.
std::string UniqueServiceName(const std::string &prefix);

// What the tests of service resolution share: a bus and a daemon of their
// own with one "_pdl-datastream._tcp" service on port 9100, under a unique
// name that begins with the prefix. error() says what did not start.
class PublishedService {
 public:
  explicit PublishedService(const std::string &prefix);
  ~PublishedService();
  PublishedService(const PublishedService &) = delete;
  PublishedService &operator=(const PublishedService &) = delete;

  AvahiEnvironment &environment() { return environment_; }
  const std::string &name() const { return name_; }
  const std::string &error() const { return error_; }

 private:
  AvahiEnvironment environment_;
  AvahiPublisher publisher_;
  std::string name_;
  std::string error_;
};

}  // namespace chroma_test

#endif
