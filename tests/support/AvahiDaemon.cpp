// Private avahi-daemon and avahi-publish for tests.
#include "AvahiDaemon.h"

#include "ScratchDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace chroma_test {
namespace {

// Where a daemon on the shared network keeps its pid file and socket.
const char kSharedRunDir[] = "/run/avahi-daemon";

// The lock the tests without namespaces take turns by.
const char kTurnLock[] = "/tmp/chroma-avahi-daemon.lock";

// Takes the turn lock, waiting: the open, locked descriptor, or -1. A lock
// taken on a file that its holder removed meanwhile does not count.
int TakeTurnLock() {
  for (;;) {
    int fd = open(kTurnLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat held, named;
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &held) != 0) {
      close(fd);
      return -1;
    }
    if (stat(kTurnLock, &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return fd;
    close(fd);
  }
}

// Runs argv quietly and returns true when it exits with status 0.
bool RunsCleanly(const std::vector<std::string> &argv) {
  pid_t pid = SpawnLogged(argv, "/dev/null", {});
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// unshare's arguments for a child with its own network and mount namespaces:
// as a normal user inside a user namespace of its own, where it is root
// (avahi-daemon's run folder is fixed, under /run).
std::vector<std::string> Unshare() {
  if (geteuid() == 0) return {"unshare", "--net", "--mount"};
  return {"unshare", "--user", "--map-root-user", "--net", "--mount"};
}

std::vector<std::string> Isolated(std::vector<std::string> command) {
  std::vector<std::string> argv = Unshare();
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

// Whether this process may give a child its own network and mount namespaces
// (CHROMA_AVAHI_SHARED_NETWORK=1 tries the shared way on a machine that can).
bool CanIsolate() {
  static const bool can = !std::getenv("CHROMA_AVAHI_SHARED_NETWORK") &&
                          RunsCleanly(Isolated({"sh", "-c", "mount -t tmpfs tmpfs /run && ip link set lo up"}));
  return can;
}

// Waits while the shared pid file names a process that still runs.
void WaitUntilSharedDaemonGone(double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  for (;;) {
    long pid = std::strtol(ReadWholeFile(std::string(kSharedRunDir) + "/pid").c_str(), nullptr, 10);
    if (pid <= 0 || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

std::string AvahiDaemon::Unavailable() {
  if (CanIsolate() || geteuid() == 0 || access(kSharedRunDir, W_OK) == 0) return "";
  return std::string("a private mDNS daemon needs namespaces of its own or root (its pid file goes in ") +
         kSharedRunDir + "), and this process may make neither";
}

// AvahiDaemon::start: write a loopback-only configuration and run the daemon.
bool AvahiDaemon::start(const std::string &busAddress, std::string *error) {
  bus_ = busAddress;
  dir_ = MakePrivateDir("chroma-avahi-");
  if (dir_.empty()) {
    if (error) *error = "cannot make a temporary directory";
    return false;
  }
  std::string config = dir_ + "/avahi-daemon.conf";
  {
    std::ofstream c(config);
    c << "[server]\n"
         "use-ipv4=yes\n"
         "use-ipv6=no\n"
         "allow-interfaces=lo\n"
         "enable-dbus=yes\n"
         "ratelimit-interval-usec=1000000\n"
         "ratelimit-burst=1000\n"
         "[wide-area]\n"
         "enable-wide-area=no\n"
         "[publish]\n"
         "publish-hinfo=no\n"
         "publish-workstation=no\n"
         "[reflector]\n"
         "enable-reflector=no\n";
  }
  std::string log = dir_ + "/avahi-daemon.log";
  std::vector<std::string> env = {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress};

  isolated_ = CanIsolate();
  if (isolated_) {
    // One process all the way down (unshare and sh exec), so the pid we hold
    // is the daemon's and the namespaces end with it.
    // A normal user's namespace maps only root (the user): the daemon's own
    // user and group, whose run folder it makes, are named root there.
    const std::string names =
        geteuid() == 0 ? ""
                       : "grep -v '^avahi:' /etc/passwd > \"$2/passwd\" && echo 'avahi:x:0:0::/:/bin/false' >> \"$2/passwd\" && "
                         "grep -v '^avahi:' /etc/group > \"$2/group\" && echo 'avahi:x:0:' >> \"$2/group\" && "
                         "mount --bind \"$2/passwd\" /etc/passwd && mount --bind \"$2/group\" /etc/group && ";
    pid_ = SpawnLogged(Isolated({"sh", "-c",
                                 names + "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && ip link set lo up && "
                                         "exec avahi-daemon -f \"$1\" --no-drop-root --no-chroot",
                                 "sh", config, dir_}),
                       log, env);
  } else {
    // The daemon's pid file lives at a fixed place: take turns.
    lockFd_ = TakeTurnLock();
    if (lockFd_ < 0) {
      if (error) *error = "cannot take the avahi-daemon lock";
      stop();
      return false;
    }
    // The lock of a test process that died passes on at once, while its
    // daemon may still be on its way out: let it go first.
    WaitUntilSharedDaemonGone(10.0);
    // A run directory made here goes again at stop, under the same lock.
    createdRunDir_ = mkdir(kSharedRunDir, 0755) == 0;
    pid_ = SpawnLogged({"avahi-daemon", "-f", config, "--no-drop-root", "--no-chroot"}, log, env);
  }
  if (pid_ < 0 || !WaitForText(log, "Server startup complete", pid_, 15.0)) {
    if (error) *error = "avahi-daemon did not start: " + ReadWholeFile(log);
    stop();
    return false;
  }
  return true;
}

void AvahiDaemon::stop() {
  StopProcess(pid_);
  pid_ = -1;
  if (createdRunDir_) rmdir(kSharedRunDir);  // only when the daemon left it empty
  createdRunDir_ = false;
  if (lockFd_ >= 0) {
    // The file goes while it is still locked (a waiter that then gets the
    // lock finds its path gone and takes a new file), so none is left.
    unlink(kTurnLock);
    close(lockFd_);  // releases the lock
    lockFd_ = -1;
  }
  if (!dir_.empty()) RemoveTree(dir_);
  dir_.clear();
}

// AvahiPublisher::start: announce one service and wait until it is established.
bool AvahiPublisher::start(const std::string &busAddress, const std::string &name, const std::string &type,
                           int port, std::string *error) {
  dir_ = MakePrivateDir("chroma-publish-");
  if (dir_.empty()) {
    if (error) *error = "cannot make a temporary directory";
    return false;
  }
  std::string log = dir_ + "/publish.log";
  pid_ = SpawnLogged({"avahi-publish", "-s", name, type, std::to_string(port)}, log,
                     {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress});
  if (pid_ < 0 || !WaitForText(log, "Established under name", pid_, 15.0)) {
    if (error) *error = "avahi-publish did not establish the service: " + ReadWholeFile(log);
    stop();
    return false;
  }
  return true;
}

void AvahiPublisher::stop() {
  StopProcess(pid_);
  pid_ = -1;
  if (!dir_.empty()) RemoveTree(dir_);
  dir_.clear();
}

// AvahiEnvironment: bus, daemon and this process's bus address together.
bool AvahiEnvironment::start(std::string *error) {
  if (!bus_.start(error)) return false;
  if (!avahi_.start(bus_.address(), error)) {
    bus_.stop();
    return false;
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
  return true;
}

void AvahiEnvironment::stop() {
  avahi_.stop();
  bus_.stop();
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

std::string UniqueServiceName(const std::string &prefix) {
  static std::atomic<int> counter{0};
  return prefix + " " + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

PublishedService::PublishedService(const std::string &prefix) : name_(UniqueServiceName(prefix)) {
  if (environment_.start(&error_))
    publisher_.start(environment_.busAddress(), name_, "_pdl-datastream._tcp", 9100, &error_);
}

PublishedService::~PublishedService() {
  publisher_.stop();
  environment_.stop();
}

}  // namespace chroma_test
