// Launchwarden in real JVMs: the instance marker across processes and exit
// paths, the published port, the stubs, and raising a window under a
// private Xvfb.
#include "JavaChild.h"
#include "PerUserNames.h"

#include <CoreFoundation/CFURLAccess.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <tcl.h>

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A marker name of this test process alone.
std::string UniqueName(const std::string &what) {
  static int counter = 0;
  return "PrinterDriver___lwtest_" + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// The user's private folder for the whole test program: the markers' locks
// and published ports go there, and with it.
class PrivateRuntime : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/launchwarden-runtime-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

 private:
  std::string dir_;
};
::testing::Environment *const gRuntime = ::testing::AddGlobalTestEnvironment(new PrivateRuntime);

// This user's semaphore of a marker name.
std::string Semaphore(const std::string &name) {
  char perUser[256];
  return PDE_PerUserMarkerName(name.c_str(), perUser, sizeof perUser) ? perUser : "";
}

// The marker's holder lock file.
std::string HolderLockFile(const std::string &name) { return PDE_PerUserFilePath(name.c_str(), kPDEHolderLockSuffix); }

// Removes what a marker may leave behind (semaphore, holder lock file).
struct MarkerCleanup {
  std::string name;
  ~MarkerCleanup() {
    sem_unlink(Semaphore(name).c_str());
    std::string lock = HolderLockFile(name);
    if (!lock.empty()) unlink(lock.c_str());
  }
};

bool SemaphoreExists(const std::string &marker, int *count = nullptr) {
  const std::string name = Semaphore(marker);
  sem_t *s = sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return false;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  if (count) *count = value;
  return true;
}

// The pane's probe of a marker: true when a running application holds it.
bool PaneProbe(const std::string &marker) {
  const std::string name = Semaphore(marker);
  sem_t *s = sem_open(name.c_str(), O_CREAT, 0600, 1);
  if (s == SEM_FAILED) return false;
  if (sem_trywait(s) != 0) {
    sem_close(s);
    return true;
  }
  // The name goes while the probe still holds the count, as the pane's
  // probe does: an application that takes the marker then keeps its name.
  sem_unlink(name.c_str());
  sem_post(s);
  sem_close(s);
  return false;
}

// The pane probing without pause, as dialogs pressing their buttons over
// and over would: it holds the count for moments and removes the name of a
// marker nobody holds.
class BusyPane {
 public:
  explicit BusyPane(const std::string &name) : name_(name), thread_([this] {
    while (!stop_) PaneProbe(name_);
  }) {}
  ~BusyPane() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Quoted(int error) { return std::to_string(error) + "-\"" + Tcl_ErrnoMsg(error) + "\""; }

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The count of a "live=<n>" line of the peer, or -1.
long LiveCount(const std::string &line) {
  return line.compare(0, 5, "live=") == 0 ? std::atol(line.c_str() + 5) : -1;
}

// The lines of a text.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The number of the line of the given check in the library's source.
unsigned CheckLine(const std::string &condition) {
  std::ifstream source(LW_SOURCE);
  std::string line;
  for (unsigned number = 1; std::getline(source, line); ++number)
    if (line.find("LAUNCHWARDEN_CHECK(" + condition + ")") != std::string::npos) return number;
  return 0;
}

std::string CheckMessage(const std::string &condition) {
  return "PDEJavaServerJNI/Launchwarden:" + std::to_string(CheckLine(condition)) + ": failed assertion `" + condition +
         "'\n";
}

// ---------------------------------------------------------------- Instance marker

TEST(InstanceMarker, FirstCallTakesItSecondFindsItHeldAndNormalExitRemovesIt) {
  MarkerCleanup cleanup{UniqueName("life")};
  const std::string &name = cleanup.name;

  JavaChild first;
  ASSERT_TRUE(first.start({"marker", name, "2", "wait"}));
  ASSERT_TRUE(first.waitForLine("waiting")) << first.out() << first.err();

  // The messages, in order: construction once, then one line per try, each
  // with errno and its text (errno is not cleared before a try).
  std::string out = first.out();
  std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 10u) << out;
  EXPECT_EQ(lines[1], "JNI: Launchwarden. Semaphor construstor: Received=" + name);
  const std::string created = "JNI: Launchwarden. Semaphor construstor: Semafor creation return: ";
  ASSERT_EQ(lines[2].compare(0, created.size(), created), 0) << lines[2];
  EXPECT_EQ(lines[2].substr(created.size()), Quoted(std::atoi(lines[2].c_str() + created.size())));
  const std::string taken = "JNI: Launchwarden. Semaphor IsSemaphorLocked. Semafor trywait return: 0 errno=";
  ASSERT_EQ(lines[3].compare(0, taken.size(), taken), 0) << lines[3];
  EXPECT_EQ(lines[3].substr(taken.size()), Quoted(std::atoi(lines[3].c_str() + taken.size())));
  EXPECT_EQ(lines[4], "IsInstancePresent=false");
  EXPECT_EQ(lines[6], "JNI: Launchwarden. Semaphor IsSemaphorLocked. Semafor trywait return: -1 errno=" +
                          Quoted(EAGAIN));
  EXPECT_EQ(lines[7], "IsInstancePresent=true");
  EXPECT_EQ(lines[9], "waiting");
  // The marker keeps its name (one string) until exit; nothing else stays.
  EXPECT_EQ(LiveCount(lines[5]), LiveCount(lines[0]) + 1);
  EXPECT_EQ(LiveCount(lines[8]), LiveCount(lines[5]));
  EXPECT_EQ(Count(out, "Semaphor construstor: Received="), 1u);

  // Held: count 0, the user's own (mode 0600), seen by the pane.
  int count = -1;
  ASSERT_TRUE(SemaphoreExists(name, &count));
  EXPECT_EQ(count, 0);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/sem." + Semaphore(name)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_NE(stat(("/dev/shm/sem." + name).c_str(), &st), 0) << "nothing under the name shared by all users";
  EXPECT_TRUE(PaneProbe(name));

  // A second application while the first runs: held. Its own exit leaves
  // the first one's marker in place.
  JavaChild second;
  ASSERT_TRUE(second.start({"marker", name, "1", "return"}));
  EXPECT_EQ(second.finish(), 0) << second.err();
  EXPECT_NE(second.out().find("IsInstancePresent=true\n"), std::string::npos) << second.out();
  EXPECT_NE(second.out().find("JNI: Launchwarden. Semaphor destructor\n"), std::string::npos) << second.out();
  ASSERT_TRUE(SemaphoreExists(name, &count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(PaneProbe(name));

  // The first ends normally: name removed, the next application takes it.
  first.send("end");
  EXPECT_EQ(first.finish(), 0) << first.err();
  EXPECT_NE(first.out().find("waiting\nJNI: Launchwarden. Semaphor destructor\n"), std::string::npos)
      << first.out();
  EXPECT_FALSE(SemaphoreExists(name));

  JavaChild third;
  ASSERT_TRUE(third.start({"marker", name, "1", "return"}));
  EXPECT_EQ(third.finish(), 0) << third.err();
  EXPECT_NE(third.out().find("IsInstancePresent=false\n"), std::string::npos) << third.out();
  EXPECT_FALSE(SemaphoreExists(name));
}

// The marker is the user's own: mode 0600 whatever the umask lets.
TEST(InstanceMarker, ModeIs0600WhateverTheUmask) {
  const struct {
    mode_t umask, mode;
  } cases[] = {{0, 0600}, {022, 0600}, {077, 0600}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.umask);
    MarkerCleanup cleanup{UniqueName("mode")};
    ChildOptions options;
    options.umask = c.umask;
    JavaChild peer;
    ASSERT_TRUE(peer.start({"marker", cleanup.name, "1", "wait"}, options));
    ASSERT_TRUE(peer.waitForLine("waiting")) << peer.err();
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/sem." + Semaphore(cleanup.name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, geteuid());
    peer.send("end");
    EXPECT_EQ(peer.finish(), 0);
  }
}

// Every way a JVM ends with its exit handlers removes the marker.
TEST(InstanceMarker, ExitHandlersRemoveTheMarker) {
  struct Case {
    const char *label;
    const char *end;
    int signal;
    int status;
  };
  const Case cases[] = {
      {"main returns", "return", 0, 0},
      {"System.exit", "exit", 0, 0},
      {"uncaught exception", "throw", 0, 1},
      {"SIGTERM", "wait", SIGTERM, 128 + SIGTERM},
      {"SIGINT", "wait", SIGINT, 128 + SIGINT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    MarkerCleanup cleanup{UniqueName("exit")};
    JavaChild peer;
    ASSERT_TRUE(peer.start({"marker", cleanup.name, "1", c.end}));
    if (c.signal) {
      ASSERT_TRUE(peer.waitForLine("waiting")) << peer.err();
      ASSERT_TRUE(SemaphoreExists(cleanup.name));
      peer.signal(c.signal);
    }
    int status = peer.finish(60000, !c.signal);
    // The JVM reports a signal ending by 128 + the signal as its status.
    EXPECT_EQ(status, c.status) << peer.err();
    EXPECT_NE(peer.out().find("IsInstancePresent=false\n"), std::string::npos) << peer.out();
    EXPECT_NE(peer.out().find("JNI: Launchwarden. Semaphor destructor\n"), std::string::npos) << peer.out();
    EXPECT_FALSE(SemaphoreExists(cleanup.name));
  }
}

// SIGKILL leaves the semaphore behind with count 0; the next application
// finds no process behind it and takes the marker afresh.
TEST(InstanceMarker, MarkerOfAKilledApplicationIsTakenOver) {
  MarkerCleanup cleanup{UniqueName("killed")};
  const std::string &name = cleanup.name;
  JavaChild killed;
  ASSERT_TRUE(killed.start({"marker", name, "1", "wait"}));
  ASSERT_TRUE(killed.waitForLine("waiting")) << killed.err();
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.finish(), 128 + SIGKILL);
  int count = -1;
  ASSERT_TRUE(SemaphoreExists(name, &count));
  EXPECT_EQ(count, 0);

  JavaChild next;
  ASSERT_TRUE(next.start({"marker", name, "2", "wait"}));
  ASSERT_TRUE(next.waitForLine("waiting")) << next.out() << next.err();
  EXPECT_NE(next.out().find("JNI: Launchwarden. Semaphor IsSemaphorLocked. Removed stale semaphor of an ended "
                            "process: " + name + "\nIsInstancePresent=false\n"),
            std::string::npos)
      << next.out();
  EXPECT_NE(next.out().find("IsInstancePresent=false\n"), std::string::npos);
  EXPECT_NE(next.out().find("IsInstancePresent=true\n"), std::string::npos);
  // Same name and meaning for the pane: held while it runs.
  ASSERT_TRUE(SemaphoreExists(name, &count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(PaneProbe(name));
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/sem." + Semaphore(name)).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // Another application while the new one runs still finds it held.
  JavaChild other;
  ASSERT_TRUE(other.start({"marker", name, "1", "return"}));
  EXPECT_EQ(other.finish(), 0);
  EXPECT_NE(other.out().find("IsInstancePresent=true\n"), std::string::npos) << other.out();
  EXPECT_EQ(other.out().find("Removed stale"), std::string::npos) << other.out();

  next.send("end");
  EXPECT_EQ(next.finish(), 0);
  EXPECT_FALSE(SemaphoreExists(name));
}

// An application that starts while the pane probes holds the marker the
// pane sees, not one whose name a probe removed between open and try.
TEST(InstanceMarker, TakenWhileThePaneProbesIsTheMarkerThePaneSees) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "after a killed holder" : "fresh");
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      MarkerCleanup cleanup{UniqueName("probed")};
      const std::string &name = cleanup.name;
      if (stale) {
        JavaChild killed;
        ASSERT_TRUE(killed.start({"marker", name, "1", "wait"}));
        ASSERT_TRUE(killed.waitForLine("waiting")) << killed.err();
        killed.signal(SIGKILL);
        killed.finish();
      }
      JavaChild app;
      {
        BusyPane pane(name);
        ASSERT_TRUE(app.start({"marker", name, "1", "wait"}));
        ASSERT_TRUE(app.waitForLine("waiting")) << app.out() << app.err();
      }
      EXPECT_NE(app.out().find("IsInstancePresent=false\n"), std::string::npos) << app.out();
      int count = -1;
      EXPECT_TRUE(SemaphoreExists(name, &count));
      EXPECT_EQ(count, 0);
      EXPECT_TRUE(PaneProbe(name));
      app.send("end");
      EXPECT_EQ(app.finish(), 0);
      EXPECT_FALSE(SemaphoreExists(name));
    }
  }
}

// The holder lock's file is in the user's private folder, the user's own
// and open to nobody else; nothing is made in the shared /tmp any more,
// and what stands at the old shared path stops nothing.
TEST(InstanceMarker, HolderLockIsInTheUsersPrivateFolder) {
  MarkerCleanup cleanup{UniqueName("lockpath")};
  const std::string &name = cleanup.name;
  const std::string old = "/tmp/" + name + ".lock";
  ASSERT_EQ(mkfifo(old.c_str(), 0666), 0);
  ChildOptions options;
  options.umask = 0;
  JavaChild app;
  ASSERT_TRUE(app.start({"marker", name, "1", "wait"}, options));
  ASSERT_TRUE(app.waitForLine("waiting", 20000)) << app.out() << app.err();
  EXPECT_NE(app.out().find("IsInstancePresent=false\n"), std::string::npos) << app.out();
  EXPECT_TRUE(PaneProbe(name));

  const std::string lock = HolderLockFile(name);
  ASSERT_EQ(lock.compare(0, std::strlen(std::getenv("XDG_RUNTIME_DIR")), std::getenv("XDG_RUNTIME_DIR")), 0) << lock;
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  ASSERT_EQ(lstat(lock.substr(0, lock.rfind('/')).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "the folder admits nobody else";
  // The lock is held (tested as the pane tests it, without taking it).
  int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &whole), 0);
  EXPECT_NE(whole.l_type, F_UNLCK);
  ASSERT_EQ(lstat(old.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the old shared path is left alone";

  app.send("end");
  EXPECT_EQ(app.finish(20000), 0);
  whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &whole), 0);
  EXPECT_EQ(whole.l_type, F_UNLCK) << "released at the end";
  close(fd);
  EXPECT_NE(lstat(lock.c_str(), &st), 0) << "removed at a normal end";
  EXPECT_FALSE(SemaphoreExists(name));
  unlink(old.c_str());
}

// Applications started together get one holder, also when the marker was
// left behind by a killed one.
TEST(InstanceMarker, ApplicationsStartedTogetherMakeOneHolder) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale ? "after a killed holder" : "fresh");
    MarkerCleanup cleanup{UniqueName("together")};
    if (stale) {
      JavaChild killed;
      ASSERT_TRUE(killed.start({"marker", cleanup.name, "1", "wait"}));
      ASSERT_TRUE(killed.waitForLine("waiting")) << killed.err();
      killed.signal(SIGKILL);
      killed.finish();
      ASSERT_TRUE(SemaphoreExists(cleanup.name));
    }
    const int kApplications = 4;
    JavaChild peers[kApplications];
    for (JavaChild &peer : peers) ASSERT_TRUE(peer.start({"marker", cleanup.name, "1", "wait"}));
    int holders = 0;
    for (JavaChild &peer : peers) {
      ASSERT_TRUE(peer.waitForLine("waiting")) << peer.out() << peer.err();
      holders += peer.out().find("IsInstancePresent=false\n") != std::string::npos;
    }
    EXPECT_EQ(holders, 1);
    int count = -1;
    ASSERT_TRUE(SemaphoreExists(cleanup.name, &count));
    EXPECT_EQ(count, 0);
    for (JavaChild &peer : peers) peer.send("end");
    for (JavaChild &peer : peers) EXPECT_EQ(peer.finish(), 0);
    EXPECT_FALSE(SemaphoreExists(cleanup.name));
  }
}

TEST(InstanceMarker, ConcurrentFirstCallsMakeOneMarkerAndOneTaker) {
  MarkerCleanup cleanup{UniqueName("threads")};
  JavaChild peer;
  ASSERT_TRUE(peer.start({"threads", cleanup.name, "16"}));
  EXPECT_EQ(peer.finish(), 0) << peer.err();
  EXPECT_NE(peer.out().find("taken=1\n"), std::string::npos) << peer.out();
  EXPECT_EQ(Count(peer.out(), "Semaphor construstor: Received="), 1u) << peer.out();
  EXPECT_EQ(Count(peer.out(), "Semafor trywait return: "), 16u);
}

// Names that do not fit: true on every call, and no semaphore.
TEST(InstanceMarker, UnusableNamesAreAlwaysPresent) {
  std::string e2;
  for (int i = 0; i < 128; ++i) e2 += "\xc3\xa9";  // 128 x U+00E9: 256 UTF-8 bytes
  struct Case {
    const char *label;
    std::string name;
    bool converts;  // fits the 256-byte buffer, so sem_open is tried
  };
  const Case cases[] = {
      {"256 ASCII bytes", "PrinterDriver___" + std::string(240, 'x'), false},
      {"256 bytes of two-byte characters", e2, false},
      {"300 bytes", std::string(300, 'y'), false},
      {"255 bytes: sem_open refuses", "PrinterDriver___" + std::string(239, 'z'), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    MarkerCleanup cleanup{c.name};
    JavaChild peer;
    ASSERT_TRUE(peer.start({"marker", c.name, "3", "return"}));
    EXPECT_EQ(peer.finish(), 0) << peer.err();
    EXPECT_EQ(Count(peer.out(), "IsInstancePresent=true\n"), 3u) << peer.out();
    EXPECT_EQ(peer.out().find("IsInstancePresent=false"), std::string::npos);
    EXPECT_EQ(peer.out().find("trywait"), std::string::npos);
    if (c.converts) {
      EXPECT_NE(peer.out().find("JNI: Launchwarden. Semaphor construstor: Received=" + c.name +
                                "\nJNI: Launchwarden. Semaphor construstor: Semafor creation return: " +
                                Quoted(ENAMETOOLONG) + "\n"),
                std::string::npos)
          << peer.out();
    } else {
      EXPECT_NE(peer.out().find("JNI: Launchwarden. Semaphor construstor: Failed to created CString from received=" +
                                c.name + "\n"),
                std::string::npos)
          << peer.out();
      EXPECT_NE(peer.out().find("JNI: Launchwarden. Semaphor destructor: Failed to created CString from received=" +
                                c.name + "\nJNI: Launchwarden. Semaphor destructor\n"),
                std::string::npos)
          << peer.out();
      EXPECT_EQ(peer.out().find("Received="), std::string::npos);
    }
    struct stat st;
    EXPECT_NE(stat(("/tmp/" + c.name.substr(0, 200) + ".lock").c_str(), &st), 0);
    std::string lock = HolderLockFile(c.name.substr(0, 200));
    EXPECT_NE(stat(lock.c_str(), &st), 0) << lock;
  }
}

TEST(InstanceMarker, LoadsAsJnilibByAbsolutePath) {
  MarkerCleanup cleanup{UniqueName("jnilib")};
  ChildOptions options;
  options.libraryPath = false;  // nothing but the absolute path can find it
  options.jvmOptions = {"-Dlaunchwarden.library=" LW_LIBRARY_DIR "/libLaunchwarden.jnilib"};
  JavaChild peer;
  ASSERT_TRUE(peer.start({"marker", cleanup.name, "1", "return"}, options));
  EXPECT_EQ(peer.finish(), 0) << peer.err();
  EXPECT_NE(peer.out().find("IsInstancePresent=false\n"), std::string::npos) << peer.out() << peer.err();
  EXPECT_FALSE(SemaphoreExists(cleanup.name));
}

// ---------------------------------------------------------------- Published port

// An application bundle in a private folder, as the pane finds it:
// <dir>/JA/Chromapane.app with Contents/MacOS/Chromapane.
struct AppBundle {
  std::string dir, app, plist, executable;
  AppBundle() {
    char pattern[] = "/tmp/launchwarden-port-XXXXXX";
    dir = mkdtemp(pattern);
    app = dir + "/JA/Chromapane.app";
    plist = app + "/Contents/Info.plist";
    executable = app + "/Contents/MacOS/Chromapane";
    mkdir((dir + "/JA").c_str(), 0755);
    mkdir(app.c_str(), 0755);
    mkdir((app + "/Contents").c_str(), 0755);
    mkdir((app + "/Contents/MacOS").c_str(), 0755);
    std::ofstream(executable.c_str()) << "#!/bin/sh\n";
    chmod(executable.c_str(), 0755);
  }
  ~AppBundle() {
    chmod((app + "/Contents").c_str(), 0755);
    std::string out;
    RunCommand({"rm", "-rf", dir}, &out);
  }
};

std::string ReadFile(const std::string &path, bool *exists = nullptr) {
  std::ifstream in(path.c_str(), std::ios::binary);
  if (exists) *exists = static_cast<bool>(in);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const char kInfoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleExecutable</key>
	<string>Chromapane</string>
	<key>CFBundleIdentifier</key>
	<string>com.quon.drune.jobparameters</string>
	<key>CFBundleName</key>
	<string>Gr&#252;&#223;e &#8364; Chromapane</string>
	<key>Java</key>
	<dict>
		<key>ClassPath</key>
		<array>
			<string>$JAVAROOT/jobparams.jar</string>
			<string>$JAVAROOT/lib</string>
		</array>
		<key>Heap</key>
		<integer>268435456</integer>
		<key>Scale</key>
		<real>2.5</real>
	</dict>
	<key>LSBackgroundOnly</key>
	<false/>
	<key>NSHighResolutionCapable</key>
	<true/>
	<key>Icon</key>
	<data>AAECAwQF/w==</data>
%PORT%</dict>
</plist>
)";

std::string InfoPlist(bool withPort) {
  std::string text = kInfoPlist;
  text.replace(text.find("%PORT%"), 6, withPort ? "\t<key>PDE_PORT</key>\n\t<integer>1234</integer>\n" : "");
  return text;
}

// Python's plistlib reads the file written; it must be XML and hold the
// original's entries with PDE_PORT replaced.
const char kCheckPlist[] = R"(import plistlib, sys
original = plistlib.load(open(sys.argv[1], 'rb'))
raw = open(sys.argv[2], 'rb').read()
written = plistlib.loads(raw)
expected = dict(original)
expected['PDE_PORT'] = int(sys.argv[3])
if not raw.startswith(b'<?xml'): print('not XML'); sys.exit(1)
if type(written['PDE_PORT']) is not int: print('PDE_PORT not an integer'); sys.exit(1)
if written != expected: print(repr(written)); print(repr(expected)); sys.exit(1)
print('same entries, PDE_PORT=%d' % written['PDE_PORT'])
)";

const char kToBinary[] = R"(import plistlib, sys
value = plistlib.load(open(sys.argv[1], 'rb'))
plistlib.dump(value, open(sys.argv[1], 'wb'), fmt=plistlib.FMT_BINARY)
)";

ChildOptions BundleOptions(const AppBundle &bundle) {
  ChildOptions options;
  options.environment = {"CFProcessPath=" + bundle.executable};
  return options;
}

// The peer's standard output of SavePortNumber calls, each followed by its
// live-object line; the counts must not grow from one call to the next.
void ExpectCalls(const std::string &out, int port, const std::string &failure, int calls) {
  std::vector<std::string> lines = Lines(out);
  const size_t perCall = failure.empty() ? 5 : 6;
  ASSERT_EQ(lines.size(), perCall * calls) << out;
  for (int call = 0; call < calls; ++call) {
    size_t at = perCall * call;
    EXPECT_EQ(lines[at], "JNI: Launchwarden_SavePortNumber. portNumber2Save=" + std::to_string(port) + " For PPD:");
    EXPECT_EQ(lines[at + 1], "JNI: Launchwarden_SavePortNumber. Get bundle successfully");
    if (!failure.empty()) {
      EXPECT_EQ(lines[at + 2], failure);
    }
    // Not holding the marker, the peer's port waits to be published for the user.
    EXPECT_EQ(lines[at + perCall - 3],
              "JNI: Launchwarden_SavePortNumber. The port is published for this user once this process holds its "
              "marker");
    EXPECT_EQ(lines[at + perCall - 2], "SavePortNumber=1");
    if (call > 0) {
      EXPECT_EQ(LiveCount(lines[at + perCall - 1]), LiveCount(lines[at - 1])) << out;
    }
  }
}

// The port the user's file names once a starter has the marker: the killed
// holder's port file stays behind, and the next holder must replace it
// before it takes the count, or a pane that finds the count taken reads the
// dead port and gives up. A watcher reads the count without taking it, then
// the file, the whole time the new application starts.
TEST(InstanceMarker, AHolderHasPublishedItsPortBeforeItTakesTheCount) {
  MarkerCleanup cleanup{UniqueName("portfirst")};
  const std::string &name = cleanup.name;
  const std::string portFile = PDE_PerUserFilePath(name.c_str(), kPDEPortFileSuffix);
  ASSERT_FALSE(portFile.empty());
  JavaChild killed;
  ASSERT_TRUE(killed.start({"answer", name, "1", "killed"}));
  const std::string first = killed.lineStartingWith("answering on ");
  ASSERT_FALSE(first.empty()) << killed.out() << killed.err();
  const std::string deadPort = first.substr(std::strlen("answering on "));
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.finish(), 128 + SIGKILL);
  const std::string deadEntry = "<integer>" + deadPort + "</integer>";
  ASSERT_NE(ReadFile(portFile).find(deadEntry), std::string::npos) << ReadFile(portFile);
  // The pane's first probe removes the stale semaphore (its lock is free).
  ASSERT_EQ(sem_unlink(Semaphore(name).c_str()), 0);

  std::atomic<bool> stop{false};
  std::atomic<int> sawDeadPort{0}, sawTaken{0};
  std::thread watcher([&] {
    while (!stop) {
      int count = -1;
      if (!SemaphoreExists(name, &count) || count != 0) continue;
      ++sawTaken;
      if (ReadFile(portFile).find(deadEntry) != std::string::npos) ++sawDeadPort;
    }
  });
  JavaChild next;
  ASSERT_TRUE(next.start({"answer", name, "2", "next"}));
  const std::string second = next.lineStartingWith("answering on ");
  stop = true;
  watcher.join();
  ASSERT_FALSE(second.empty()) << next.out() << next.err();
  EXPECT_GT(sawTaken.load(), 0);
  EXPECT_EQ(sawDeadPort.load(), 0) << "the count was taken while the file still named the killed holder's port";
  EXPECT_NE(ReadFile(portFile).find("<integer>" + second.substr(std::strlen("answering on ")) + "</integer>"),
            std::string::npos)
      << ReadFile(portFile);
  next.signal(SIGKILL);
  next.finish();
  unlink(portFile.c_str());
}

TEST(SavePortNumber, ReplacesThePortAndKeepsEveryOtherEntry) {
  struct Case {
    const char *label;
    bool withPort;
    bool binary;
    int port;
  };
  const Case cases[] = {
      {"XML with an earlier port", true, false, 49152},
      {"XML without a port", false, false, 8080},
      {"binary in, XML out", true, true, 65535},
      {"port 0 as it is", true, false, 0},
      {"negative port as it is", true, false, -1},
      {"smallest 32-bit port", false, true, -2147483647 - 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    AppBundle bundle;
    std::ofstream(bundle.plist.c_str()) << InfoPlist(c.withPort);
    std::string original = bundle.dir + "/original.plist";
    std::ofstream(original.c_str()) << InfoPlist(c.withPort);
    std::string out;
    if (c.binary) {
      ASSERT_EQ(RunCommand({"python3", "-c", kToBinary, bundle.plist}, &out), 0);
      ASSERT_EQ(ReadFile(bundle.plist).compare(0, 8, "bplist00"), 0);
    }

    JavaChild peer;
    ASSERT_TRUE(peer.start({"port", "Chromapane", std::to_string(c.port), "2"}, BundleOptions(bundle)));
    EXPECT_EQ(peer.finish(), 0) << peer.err();
    ExpectCalls(peer.out(), c.port, "", 2);
    // CFShow, at each call: the PPD name, then the property list's URL.
    const std::string shown = "Chromapane\nfile://" + bundle.plist + "\n";
    EXPECT_EQ(peer.err(), shown + shown);

    out.clear();
    EXPECT_EQ(RunCommand({"python3", "-c", kCheckPlist, original, bundle.plist, std::to_string(c.port)}, &out), 0)
        << out << ReadFile(bundle.plist);
  }
}

// Whatever fails, the call returns 1 and writes nothing.
TEST(SavePortNumber, FailuresLeaveTheFileAsItWasAndReturnOne) {
  struct Case {
    const char *label;
    const char *content;   // nullptr: no Info.plist
    bool readOnly;         // file and folder refuse writing
    const char *failure;   // the message, up to its code
    int code;              // the platform's error code, when the message has one
  };
  const std::string xml = InfoPlist(true);
  const Case cases[] = {
      {"no Info.plist", nullptr, false, "JNI: Launchwarden_SavePortNumber. Failed to get java server bundle resources data ",
       kCFURLResourceNotFoundError},
      {"not a property list", "PDE_PORT = 1234;\n<plist", false,
       "JNI: Launchwarden_SavePortNumber. Failed to get java server property list dictionary", 0},
      {"top level not a dictionary",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n\t<string>PDE_PORT</string>\n"
       "</array>\n</plist>\n",
       false, "JNI: Launchwarden_SavePortNumber. Failed to get java server property list dictionary", 0},
      {"write refused", xml.c_str(), true,
       "JNI: Launchwarden_SavePortNumber. Failed to save changed in JavaServer info.plist ",
       kCFURLResourceAccessViolationError},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    AppBundle bundle;
    if (c.content) std::ofstream(bundle.plist.c_str()) << c.content;
    ChildOptions options = BundleOptions(bundle);
    if (c.readOnly) {
      // Root writes anything, so the peer runs as nobody then, from copies
      // of what it needs (the build tree may be closed to nobody).
      chmod(bundle.dir.c_str(), 0755);
      std::string artifacts = bundle.dir + "/run";
      mkdir(artifacts.c_str(), 0755);
      ASSERT_TRUE(CopyArtifacts(artifacts));
      options.artifacts = artifacts;
      chmod(bundle.plist.c_str(), 0444);
      chmod((bundle.app + "/Contents").c_str(), 0555);
      options.dropRoot = true;
    }
    JavaChild peer;
    ASSERT_TRUE(peer.start({"port", "Chromapane", "4242", "2"}, options));
    EXPECT_EQ(peer.finish(), 0) << peer.err();

    std::string failure = c.failure;
    if (c.code) failure += std::to_string(c.code);
    ExpectCalls(peer.out(), 4242, failure, 2);
    const std::string shown = "Chromapane\nfile://" + bundle.plist + "\n";
    EXPECT_EQ(peer.err(), shown + shown);

    bool exists = false;
    std::string after = ReadFile(bundle.plist, &exists);
    EXPECT_EQ(exists, c.content != nullptr);
    if (c.content) {
      EXPECT_EQ(after, c.content);
    }
  }
}

// A process whose executable is in no existing folder has no main bundle.
TEST(SavePortNumber, WithoutAMainBundleNothingIsWrittenAndItReturnsOne) {
  AppBundle bundle;
  std::ofstream(bundle.plist.c_str()) << InfoPlist(true);
  ChildOptions options;
  options.environment = {"CFProcessPath=" + bundle.dir + "/gone/Contents/MacOS/Chromapane"};
  JavaChild peer;
  ASSERT_TRUE(peer.start({"port", "Chromapane", "4242", "1"}, options));
  EXPECT_EQ(peer.finish(), 0) << peer.err();
  std::vector<std::string> lines = Lines(peer.out());
  ASSERT_EQ(lines.size(), 5u) << peer.out();
  EXPECT_EQ(lines[0], "JNI: Launchwarden_SavePortNumber. portNumber2Save=4242 For PPD:");
  EXPECT_EQ(lines[1], "JNI: Launchwarden_SavePortNumber. Failed to get java server bundle object");
  EXPECT_EQ(lines[2],
            "JNI: Launchwarden_SavePortNumber. The port is published for this user once this process holds its "
            "marker");
  EXPECT_EQ(lines[3], "SavePortNumber=1");
  EXPECT_EQ(peer.err(), "Chromapane\n");
  EXPECT_EQ(ReadFile(bundle.plist), InfoPlist(true));
}

// ---------------------------------------------------------------- Stubs

TEST(Stubs, PrintTheirLinesAndReturnTheirValues) {
  struct Case {
    const char *title;
    const char *shown;  // as CFShow writes it to standard error
  };
  const Case cases[] = {
      {"Special Features", "Special Features\n"},
      {"Special Features \xe2\x80\x94 Chromapane", "Special Features \\u2014 Chromapane\n"},
      {"", "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    const std::string title = c.title;
    JavaChild peer;
    ASSERT_TRUE(peer.start({"stubs", title}));
    EXPECT_EQ(peer.finish(), 0) << peer.err();
    std::vector<std::string> lines = Lines(peer.out());
    ASSERT_EQ(lines.size(), 12u) << peer.out();
    EXPECT_GE(LiveCount(lines.front()), 0);
    EXPECT_EQ(LiveCount(lines.back()), LiveCount(lines.front()));
    std::string calls = peer.out().substr(lines.front().size() + 1);
    calls.resize(calls.size() - lines.back().size() - 1);
    EXPECT_EQ(calls,
              "JNI: Launchwarden_BringToFrontByTitle. Received:\n"
              "BringToFrontByTitle=1\n"
              "JNI: Launchwarden_BringToFront. The function not implemented. Error to call\n"
              "BringToFront=1\n"
              "JNI: Launchwarden_CloseApplication. The function not implemented. Error to call\n"
              "CloseApplication=1\n"
              "JNI: Launchwarden_IsProcessExists. The function not implemented. Error to call\n"
              "IsProcessExists=1\n"
              "JNI: Launchwarden_StartProcess. The function not implemented. Error to call\n"
              "StartProcess=-1\n");
    // CFShow writes the title to standard error.
    EXPECT_EQ(peer.err(), c.shown);
  }
}

// ---------------------------------------------------------------- Window front

TEST(WindowFront, WithoutTheJVMsLibjawtCheckOneFailsAndTheProcessGoesOn) {
  JavaChild peer;
  ASSERT_TRUE(peer.start({"nojawt"}));
  EXPECT_EQ(peer.finish(), 0) << peer.err();
  EXPECT_EQ(peer.out(),
            "JNI: Launchwarden_BringToFrontNative before start.\n"
            "BringToFrontByWindowHandle=0\n"
            "alive\n");
  ASSERT_NE(CheckLine("result != JNI_FALSE"), 0u);
  EXPECT_EQ(peer.err(), CheckMessage("result != JNI_FALSE")) << peer.err();
}

// The title of a window or of the first titled window below it.
std::string TitleWithin(Display *d, Window window, Window *client = nullptr) {
  char *name = nullptr;
  if (XFetchName(d, window, &name) && name) {
    std::string title = name;
    XFree(name);
    if (client) *client = window;
    return title;
  }
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  std::string title;
  if (XQueryTree(d, window, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && title.empty(); ++i) title = TitleWithin(d, children[i], client);
    if (children) XFree(children);
  }
  return title;
}

// The titled top-level windows of the display (frames of a window manager
// by the title of the window inside), bottom to top.
std::vector<std::string> StackingOrder(const std::string &display) {
  std::vector<std::string> titles;
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return titles;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(d, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      std::string title = TitleWithin(d, children[i]);
      if (!title.empty()) titles.push_back(title);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return titles;
}

// Whether the window of that title lists the state in _NET_WM_STATE.
bool HasWindowState(const std::string &display, const std::string &title, const char *state) {
  Display *d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool found = false;
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  Atom wanted = XInternAtom(d, state, False);
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) {
      Window client = None;
      if (TitleWithin(d, children[i], &client) != title) continue;
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(d, client, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                             &format, &count, &after, &data) == Success && data) {
        const Atom *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long k = 0; k < count; ++k) found = found || atoms[k] == wanted;
      }
      if (data) XFree(data);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return found;
}

// Index in the stacking order (higher is nearer the top), or -1.
int Level(const std::vector<std::string> &order, const std::string &title) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == title) return static_cast<int>(i);
  return -1;
}

ChildOptions DisplayOptions(const chroma_test::PrivateDisplay &x) {
  ChildOptions options;
  options.environment = {"DISPLAY=" + x.display()};
  return options;
}

TEST(WindowFront, RaisesTheFrameBehindAndGivesItFocus) {
  chroma_test::PrivateDisplay x;  // no window manager: the test's own, or none
  std::string error;
  ASSERT_EQ(0, x.start(false, &error)) << error;
  JavaChild peer;
  ASSERT_TRUE(peer.start({"front"}, DisplayOptions(x)));
  ASSERT_TRUE(peer.waitForLine("ready")) << peer.out() << peer.err();

  std::vector<std::string> order = StackingOrder(x.display());
  ASSERT_NE(Level(order, "LaunchwardenBack"), -1);
  ASSERT_LT(Level(order, "LaunchwardenBack"), Level(order, "LaunchwardenFront"));

  // A component in no window: check 3, nothing touched, the JVM goes on.
  peer.send("loose");
  ASSERT_TRUE(peer.waitForLine("loose=0 displayable=false")) << peer.out() << peer.err();
  std::string lockFailed = CheckMessage("(lock & JAWT_LOCK_ERROR) == 0");
  std::string noSurface = CheckMessage("ds != NULL");
  // The lock of a component without a peer fails.
  EXPECT_TRUE(peer.waitForErr(lockFailed)) << peer.err();
  // An object that is no component has no drawing surface: check 2.
  peer.send("object");
  ASSERT_TRUE(peer.waitForLine("object=0")) << peer.out() << peer.err();
  EXPECT_TRUE(peer.waitForErr(noSurface)) << peer.err();
  // A null reference is no component either, and the JVM lives on.
  peer.send("null");
  ASSERT_TRUE(peer.waitForLine("null=0")) << peer.out() << peer.err();
  EXPECT_TRUE(peer.waitForErr(noSurface + noSurface)) << peer.err();
  EXPECT_EQ(peer.err(), lockFailed + noSurface + noSurface);
  EXPECT_EQ(Count(peer.out(), "JNI: Launchwarden_BringToFrontNative before start.\n"), 3u);
  EXPECT_EQ(Count(peer.out(), "before end"), 0u);
  EXPECT_EQ(StackingOrder(x.display()), order);
  peer.send("state");
  ASSERT_EQ(peer.lineStartingWith("backFocused="), "backFocused=false frontFocused=true") << peer.out();

  // The frame behind: raised to the top and focused.
  peer.send("back");
  ASSERT_TRUE(peer.waitForLine("back=1 focused=true frontFocused=false")) << peer.out() << peer.err();
  EXPECT_NE(peer.out().find("JNI: Launchwarden_BringToFrontNative before start.\n"
                            "JNI: Launchwarden_BringToFrontNative before end.\n"),
            std::string::npos)
      << peer.out();
  order = StackingOrder(x.display());
  EXPECT_GT(Level(order, "LaunchwardenBack"), Level(order, "LaunchwardenFront"));
  EXPECT_EQ(Level(order, "LaunchwardenBack"), static_cast<int>(order.size()) - 1);

  peer.send("quit");
  EXPECT_EQ(peer.finish(), 0) << peer.err();
}

// With a window manager the window also goes above ordinary windows, and
// the manager is asked to activate it.
TEST(WindowFront, UnderAWindowManagerTheFrameGoesAboveAndIsActivated) {
  chroma_test::PrivateDisplay x;
  std::string error;
  ASSERT_EQ(0, x.start(true, &error)) << error;
  JavaChild peer;
  ASSERT_TRUE(peer.start({"front"}, DisplayOptions(x)));
  ASSERT_TRUE(peer.waitForLine("ready")) << peer.out() << peer.err();
  peer.send("state");
  ASSERT_EQ(peer.lineStartingWith("backFocused="), "backFocused=false frontFocused=true") << peer.out();
  std::vector<std::string> order = StackingOrder(x.display());
  ASSERT_LT(Level(order, "LaunchwardenBack"), Level(order, "LaunchwardenFront"));
  EXPECT_FALSE(HasWindowState(x.display(), "LaunchwardenBack", "_NET_WM_STATE_ABOVE"));

  peer.send("back");
  ASSERT_TRUE(peer.waitForLine("back=1 focused=true frontFocused=false")) << peer.out() << peer.err();
  bool above = false;
  for (int i = 0; i < 100 && !above; ++i, usleep(50000))
    above = HasWindowState(x.display(), "LaunchwardenBack", "_NET_WM_STATE_ABOVE");
  EXPECT_TRUE(above);
  EXPECT_FALSE(HasWindowState(x.display(), "LaunchwardenFront", "_NET_WM_STATE_ABOVE"));
  order = StackingOrder(x.display());
  EXPECT_GT(Level(order, "LaunchwardenBack"), Level(order, "LaunchwardenFront"));

  peer.send("quit");
  EXPECT_EQ(peer.finish(), 0) << peer.err();
}

// The first steps of a reparenting window manager, where a real one stays
// for a moment while it takes a window on: each window mapped is put in a
// frame of its own and shown there, and nothing more (no WM_STATE, no focus
// given). The frames are the manager's windows, on its own connection.
class FramingManager {
 public:
  FramingManager() = default;
  FramingManager(const FramingManager &) = delete;
  FramingManager &operator=(const FramingManager &) = delete;
  ~FramingManager() { stop(); }

  // True once it redirects the root's children to itself.
  bool start(const std::string &display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return false;
    previous_ = XSetErrorHandler(IgnoreError);
    refused_ = false;
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_, False);
    if (refused_) return false;
    thread_ = std::thread([this] { run(); });
    return true;
  }

  void stop() {
    if (thread_.joinable()) {
      stopping_ = true;
      thread_.join();
    }
    if (display_) {
      XCloseDisplay(display_);
      display_ = nullptr;
      XSetErrorHandler(previous_);
    }
  }

  bool isFrame(Window window) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto &entry : frames_)
      if (entry.second == window) return true;
    return false;
  }

 private:
  static constexpr int kTitleHeight = 20;

  // Windows go while the manager works on them; the first error of all is
  // the refusal of the root's redirection when another manager runs.
  static int IgnoreError(Display *, XErrorEvent *error) {
    if (error->error_code == BadAccess) refused_ = true;
    return 0;
  }

  void run() {
    while (!stopping_) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      usleep(5000);
    }
  }

  Window frameOf(Window client) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = frames_.find(client);
    return found == frames_.end() ? None : found->second;
  }

  void handle(const XEvent &event) {
    if (event.type == MapRequest) {
      Window client = event.xmaprequest.window;
      Window frame = frameOf(client);
      if (frame == None) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, client, &attributes)) return;
        frame = XCreateSimpleWindow(display_, DefaultRootWindow(display_), attributes.x, attributes.y,
                                    attributes.width, attributes.height + kTitleHeight, 0, 0, 0xc0c0c0);
        XSelectInput(display_, frame, SubstructureRedirectMask | SubstructureNotifyMask);
        XReparentWindow(display_, client, frame, 0, kTitleHeight);
        std::lock_guard<std::mutex> guard(mutex_);
        frames_[client] = frame;
      }
      XMapWindow(display_, client);
      XMapWindow(display_, frame);
    } else if (event.type == ConfigureRequest) {
      const XConfigureRequestEvent &request = event.xconfigurerequest;
      XWindowChanges changes = {};
      changes.x = request.x;
      changes.y = request.y;
      changes.width = request.width;
      changes.height = request.height;
      changes.stack_mode = request.detail;
      Window frame = frameOf(request.window);
      if (frame == None) {
        XConfigureWindow(display_, request.window, request.value_mask & ~(CWSibling | CWBorderWidth), &changes);
      } else {
        changes.height += kTitleHeight;
        XConfigureWindow(display_, frame, request.value_mask & (CWX | CWY | CWWidth | CWHeight | CWStackMode),
                         &changes);
        // Fields the request leaves out hold the window's present values.
        if (request.value_mask & (CWWidth | CWHeight))
          XResizeWindow(display_, request.window, request.width, request.height);
      }
    } else if (event.type == DestroyNotify) {
      Window frame = frameOf(event.xdestroywindow.window);
      if (frame != None) {
        XDestroyWindow(display_, frame);
        std::lock_guard<std::mutex> guard(mutex_);
        frames_.erase(event.xdestroywindow.window);
      }
    }
    XFlush(display_);
  }

  Display *display_ = nullptr;
  XErrorHandler previous_ = nullptr;
  static std::atomic<bool> refused_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<Window, Window> frames_;  // client window to frame
};
std::atomic<bool> FramingManager::refused_{false};

// Whether the window is the one of that title or lies inside it.
bool WithinTitled(Display *d, Window window, const std::string &title) {
  while (window != None && window != PointerRoot) {
    char *name = nullptr;
    if (XFetchName(d, window, &name) && name) {
      bool same = title == name;
      XFree(name);
      if (same) return true;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, window, &root, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root) return false;
    window = parent;
  }
  return false;
}

// A window manager frames a window before it marks it managed (WM_STATE),
// and the toolkit tells the window opened without waiting for the manager:
// a window brought to front in between is handed the focus itself. Focus set
// on the frame would leave the manager counting no client as focused.
TEST(WindowFront, AFramedWindowNotYetMarkedManagedTakesTheFocusItselfNotItsFrame) {
  chroma_test::PrivateDisplay x;  // no window manager: the test's own, or none
  std::string error;
  ASSERT_EQ(0, x.start(false, &error)) << error;
  FramingManager manager;
  ASSERT_TRUE(manager.start(x.display()));
  JavaChild peer;
  ASSERT_TRUE(peer.start({"front"}, DisplayOptions(x)));
  ASSERT_TRUE(peer.waitForLine("ready")) << peer.out() << peer.err();
  peer.send("state");
  ASSERT_EQ(peer.lineStartingWith("backFocused="), "backFocused=false frontFocused=true") << peer.out();

  peer.send("back");
  EXPECT_TRUE(peer.waitForLine("back=1 focused=true frontFocused=false")) << peer.out() << peer.err();
  Display *d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_FALSE(manager.isFrame(focus));
  EXPECT_TRUE(WithinTitled(d, focus, "LaunchwardenBack")) << std::hex << focus;
  XCloseDisplay(d);

  peer.send("quit");
  EXPECT_EQ(peer.finish(), 0) << peer.err();
}

}  // namespace
