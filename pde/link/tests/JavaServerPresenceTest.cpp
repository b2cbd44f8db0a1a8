// The application's path, the instance-marker probe with real named
// semaphores, and the port the connection start reads from the
// application's property list.
#include "JavaServerLaunch.h"
#include "LinkTestSupport.h"

#include <fcntl.h>
#include <pwd.h>
#include <semaphore.h>
#include <sys/wait.h>

#include "support/LoopbackPeer.h"

namespace {

using namespace linktest;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// This user's semaphore of the marker for the plug-in name.
std::string Semaphore(const std::string &plugin) {
  char name[256];
  EXPECT_TRUE(PDE_PerUserMarkerName(("/PrinterDriver___" + plugin).c_str(), name, sizeof name));
  return name;
}

// The semaphore of a test's marker, removed however the test ends.
struct SemaphoreRemovedAtEnd {
  std::string name;
  ~SemaphoreRemovedAtEnd() { sem_unlink(name.c_str()); }
};

// The holder lock a running application keeps, as Launchwarden takes it;
// released when the object goes.
class HolderLock {
 public:
  explicit HolderLock(const std::string &plugin) {
    std::string path = PDE_PerUserFilePath(("PrinterDriver___" + plugin).c_str(), kPDEHolderLockSuffix);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    locked_ = fd_ >= 0 && fcntl(fd_, F_OFD_SETLK, &whole) == 0;
  }
  ~HolderLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// A private folder for the user's marker files, for the tests without a tree.
class PrivateRuntime {
 public:
  PrivateRuntime() {
    mkdir((dir_.path + "/runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (dir_.path + "/runtime").c_str(), 1);
  }

 private:
  ScratchDir dir_;
};

TEST(CreateJAPath, RewritesEveryOccurrenceCaseSensitively) {
  struct Case {
    const char *plugin, *app;
  };
  const Case cases[] = {
      {"/Library/Printers/PDEs/Chromapane.plugin", "/Library/Printers/JA/Chromapane.app"},
      {"/opt/MyPDEs/PDEs/Chromapane.plugin", "/opt/MyJA/JA/Chromapane.app"},
      {"/opt/x.plugin.d/PDEs/Chromapane.plugin", "/opt/x.app.d/JA/Chromapane.app"},
      {"/opt/pdes/Chromapane.PLUGIN", "/opt/pdes/Chromapane.PLUGIN"},
      {"/opt/Folder With Blanks/PDEs/Pane.plugin", "/opt/Folder With Blanks/JA/Pane.app"},
      {"/opt/Chromapane", "/opt/Chromapane"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.plugin);
    ScratchDir dir;
    std::string path = dir.path + c.plugin;
    MakeDirs(path + "/Contents");
    CFStringRef text = NewString(path);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, text, kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = CFBundleCreate(nullptr, url);
    ASSERT_NE(nullptr, bundle);
    CFStringRef ja = CreateJAPath(bundle);
    std::string expected = c.app;
    // The scratch folder's own name takes part in the rewriting too.
    std::string prefix = dir.path;
    EXPECT_EQ(prefix + expected, Text(ja));
    CFRelease(ja);
    CFRelease(bundle);
    CFRelease(url);
    CFRelease(text);
  }
  EXPECT_EQ(nullptr, CreateJAPath(nullptr));
}

// The marker's files are named after it in the user's private folder; no
// name reaches outside the folder or hides in it.
TEST(PerUserNames, MarkerFilesStayInTheUsersFolder) {
  PrivateRuntime runtime;
  const std::string folder = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/chroma/";
  struct Case {
    const char *marker, *file;
  };
  const Case cases[] = {
      {"PrinterDriver___Chromapane", "PrinterDriver___Chromapane.lock"},
      {"PrinterDriver___../../etc/x", "PrinterDriver___..%2F..%2Fetc%2Fx.lock"},
      {"/PrinterDriver___Chromapane", "%2FPrinterDriver___Chromapane.lock"},
      {"..", "%2E..lock"},
      {".hidden", "%2Ehidden.lock"},
      {"50%", "50%25.lock"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.marker);
    EXPECT_EQ(folder + c.file, PDE_PerUserFilePath(c.marker, kPDEHolderLockSuffix));
  }
  char name[256];
  ASSERT_TRUE(PDE_PerUserMarkerName("PrinterDriver___Chromapane", name, sizeof name));
  EXPECT_EQ("PrinterDriver___Chromapane." + std::to_string(geteuid()), std::string(name));
  EXPECT_FALSE(PDE_PerUserMarkerName(std::string(254, 'x').c_str(), name, sizeof name));
}

// A probe's answer and what it leaves behind, for each state of the marker.
TEST(CheckServerUp, AnswersFromTheMarkerAndLeavesNoneBehindWhenDown) {
  PrivateRuntime runtime;
  CFIndex live = CFTestingLiveObjectCount();
  const std::string plugin = UniqueName("ChromaProbe");
  const std::string marker = Semaphore(plugin);
  SemaphoreRemovedAtEnd removed{marker};
  CFStringRef name = NewString(plugin);
  sem_unlink(marker.c_str());
  struct Case {
    const char *name;
    int count;  // -1: no semaphore; else the semaphore's count while probed
    bool locked;  // a running process holds the marker's lock
    bool up, remains;
  };
  const Case cases[] = {
      {"no application", -1, false, false, false},
      {"an application holds the count", 0, true, true, true},
      {"left behind with its count", 1, false, false, false},
      {"left by a killed application: count taken, nobody holds the lock", 0, false, false, false},
      {"no semaphore to try, an application holds the lock", -2, true, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HolderLock> lock;
    if (c.locked) {
      lock = std::make_unique<HolderLock>(plugin);
      ASSERT_TRUE(lock->locked());
    }
    sem_t *held = nullptr;
    if (c.count == -2) {
      // Another user made the semaphore first: this user cannot open it.
      held = sem_open(marker.c_str(), O_CREAT, 0, 1);
      ASSERT_NE(SEM_FAILED, held);
      if (geteuid() == 0) {
        sem_close(held);
        sem_unlink(marker.c_str());
        continue;  // root opens any semaphore; the two-user test covers this as a user
      }
    }
    if (c.count >= 0) {
      held = sem_open(marker.c_str(), O_CREAT, 0600, 1);
      ASSERT_NE(SEM_FAILED, held);
      if (c.count == 0) {
        ASSERT_EQ(0, sem_trywait(held));
      }
    }
    Boolean up = false;
    CapturedOutput output = CaptureStreams([&] { up = CheckServerUp(name); });
    EXPECT_EQ(c.up, up);
    EXPECT_TRUE(Contains(output.out, "CheckServerUp: mutex name -  " + marker.substr(1) + "\n")) << output.out;
    EXPECT_EQ(c.count == 0 && !c.locked,
              Contains(output.out, "CheckServerUp: Removed stale marker of an ended application " + marker.substr(1)))
        << output.out;
    EXPECT_TRUE(Contains(output.out, std::string("CheckServerUp: Return isServerUp value: (") + (c.up ? "1" : "0") +
                                         ")\n"));
    sem_t *after = sem_open(marker.c_str(), 0);
    if (c.count != -2) {
      EXPECT_EQ(c.remains, after != SEM_FAILED);
    }
    if (after != SEM_FAILED) {
      // The probe gave back what it took: a held marker is still held.
      EXPECT_NE(0, sem_trywait(after));
      sem_close(after);
    }
    if (held) sem_close(held);
    sem_unlink(marker.c_str());
  }
  CFRelease(name);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// The probe never takes a marker away from an application that starts
// while it runs: every probe that found no application leaves no name, so
// an application opening the marker afterwards makes its own.
TEST(CheckServerUp, ApplicationStartingAfterAProbeHoldsItsOwnMarker) {
  PrivateRuntime runtime;
  const std::string plugin = UniqueName("ChromaRace");
  const std::string marker = Semaphore(plugin);
  SemaphoreRemovedAtEnd removed{marker};
  CFStringRef name = NewString(plugin);
  sem_unlink(marker.c_str());
  for (int round = 0; round < 50; ++round) {
    Boolean up = true;
    CaptureStreams([&] { up = CheckServerUp(name); });
    ASSERT_FALSE(up);
    // An application starts: it takes the lock, opens (makes) the marker
    // and takes the count.
    HolderLock lock(plugin);
    ASSERT_TRUE(lock.locked());
    sem_t *app = sem_open(marker.c_str(), O_CREAT, 0600, 1);
    ASSERT_NE(SEM_FAILED, app);
    ASSERT_EQ(0, sem_trywait(app)) << "round " << round;
    CaptureStreams([&] { up = CheckServerUp(name); });
    EXPECT_TRUE(up);
    sem_close(app);
    sem_unlink(marker.c_str());
  }
  CFRelease(name);
}

class ConnectionStartTest : public PaneLinkTest {};

// A property list without a usable PDE_PORT: 303, no controller, the pane idle.
TEST_F(ConnectionStartTest, PortAbsentOrNotANumber) {
  struct Case {
    const char *name;
    std::string entries;
    const char *trace;
  };
  const Case cases[] = {
      {"absent", "<key>CFBundleExecutable</key><string>x</string>\n",
       "PDE_PushButtonHandler: JavaServer is Work, but failed to get port number (0)\n"},
      {"a string", "<key>PDE_PORT</key><string>4242</string>\n",
       "PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!! "},
      {"a date", "<key>PDE_PORT</key><true/>\n",
       "PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!! "},
  };
  context_->jaPath = CreateJAPath(bundle_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tree_.WriteAppPlist(c.entries);
    OSStatus status = 0;
    CapturedOutput output = CaptureStreams([&] { status = StartConnectWithJavaServer(context_); });
    EXPECT_EQ(kPDELaunchNoPort, status);
    EXPECT_TRUE(Contains(output.out, c.trace)) << output.out;
    EXPECT_FALSE(Contains(output.out, "PDE XML to send"));
    EXPECT_TRUE(ButtonEnabled());
  }
  // No application bundle at all counts as an absent port.
  CFRelease(context_->jaPath);
  context_->jaPath = NewString(tree_.root + "/JA/Missing.app");
  EXPECT_EQ(kPDELaunchNoPort, StartConnectWithJavaServer(context_));
}

// The port is read from the property list as it is on disk at each start,
// also from a bundle under folders with blanks in their names; the user's
// own published port comes first.
TEST_F(ConnectionStartTest, PortIsReadAfreshFromAPathWithBlanks) {
  context_->jaPath = CreateJAPath(bundle_);
  ASSERT_TRUE(Contains(Text(context_->jaPath), "Library With Blanks"));
  for (bool perUser : {false, true}) {
    SCOPED_TRACE(perUser ? "published for the user" : "in the bundle's Info.plist");
    for (int round = 0; round < 2; ++round) {
      chroma_test::LoopbackPeer peer([](int) {});
      std::string userFile = PDE_PerUserFilePath(("PrinterDriver___" + tree_.name).c_str(), kPDEPortFileSuffix);
      if (perUser) {
        tree_.WriteAppPort(1);  // stale, and not read
        WriteFile(userFile, PlistText("<key>PDE_PORT</key><integer>" + std::to_string(peer.port()) + "</integer>\n"));
      } else {
        unlink(userFile.c_str());
        tree_.WriteAppPort(peer.port());
      }
      CapturedOutput output = CaptureStreams([&] {
        EXPECT_EQ(0, StartConnectWithJavaServer(context_));
        EXPECT_TRUE(PumpUntil([&] { return ButtonEnabled(); }));
      });
      EXPECT_TRUE(Contains(output.out, "PDE_PushButtonHandler: JavaServer is Work, try to connect using port: (" +
                                           std::to_string(peer.port()) + ")\n"));
      EXPECT_EQ(noErr, context_->launchStatus);
    }
  }
}

// Before anything is sent the listener is looked at: nothing there, or
// another user's process, and the pane does not connect.
TEST_F(ConnectionStartTest, RefusesAPortWhereNothingOrAnotherUserListens) {
  context_->jaPath = CreateJAPath(bundle_);
  int port = 0;
  {
    chroma_test::LoopbackPeer gone([](int) {});
    port = gone.port();
  }
  tree_.WriteAppPort(port);
  OSStatus status = 0;
  CapturedOutput output = CaptureStreams([&] { status = StartConnectWithJavaServer(context_); });
  EXPECT_EQ(kPDELaunchNotListening, status);
  EXPECT_TRUE(Contains(output.out, "PDE_PushButtonHandler: Nothing listens on the port (" + std::to_string(port) +
                                       ")\n")) << output.out;
  EXPECT_FALSE(Contains(output.out, "PDE XML to send"));
  EXPECT_EQ(kPDELaunchNotListening, context_->launchStatus);
  EXPECT_EQ("nothing listens on port " + std::to_string(port), Text(context_->launchFailure));
  EXPECT_TRUE(ButtonEnabled());

  if (geteuid() != 0) GTEST_SKIP() << "a listener of another user needs root to make";
  // A child under the user "nobody" listens on 127.0.0.1.
  struct passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(1);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 4) != 0) _exit(1);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    int p = ntohs(a.sin_port);
    if (write(ready[1], &p, sizeof p) != sizeof p) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  ASSERT_GT(child, 0);
  ssize_t got = read(ready[0], &port, sizeof port);
  close(ready[0]);
  if (got == static_cast<ssize_t>(sizeof port)) {
    tree_.WriteAppPort(port);
    output = CaptureStreams([&] { status = StartConnectWithJavaServer(context_); });
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_EQ(static_cast<ssize_t>(sizeof port), got) << "the other user's listener did not start";
  EXPECT_EQ(kPDELaunchForeignListener, status);
  EXPECT_TRUE(Contains(output.out, "PDE_PushButtonHandler: Refused to connect: the port belongs to the user (" +
                                       std::to_string(nobody->pw_uid) + ")\n")) << output.out;
  EXPECT_FALSE(Contains(output.out, "PDE XML to send"));
  EXPECT_EQ(kPDELaunchForeignListener, context_->launchStatus);
  EXPECT_TRUE(ButtonEnabled());
}

// A marker that looks held, with a published port where nothing listens:
// counted once as no application running. Here the user has no usable
// private folder (its place is a link), so only the semaphore tells, as a
// killed application left it; the press removes it and launches, and the
// launched process (which ends at once) ends the wait.
TEST_F(ConnectionStartTest, PortWhereNothingListensCountsOnceAsNoApplication) {
  ASSERT_EQ(0, symlink("/tmp", (tree_.runtime + "/chroma").c_str()));
  int port = 0;
  {
    chroma_test::LoopbackPeer gone([](int) {});
    port = gone.port();
  }
  tree_.WriteAppPlist("<key>CFBundleExecutable</key><string>Ends</string>\n<key>PDE_PORT</key><integer>" +
                      std::to_string(port) + "</integer>\n");
  MakeDirs(tree_.app + "/Contents/MacOS");
  WriteFile(tree_.app + "/Contents/MacOS/Ends", "#!/bin/sh\nexit 1\n");
  chmod((tree_.app + "/Contents/MacOS/Ends").c_str(), 0755);
  const std::string marker = Semaphore(tree_.name);
  sem_t *left = sem_open(marker.c_str(), O_CREAT, 0600, 1);
  ASSERT_NE(SEM_FAILED, left);
  ASSERT_EQ(0, sem_trywait(left));
  sem_close(left);

  CapturedOutput output = CaptureStreams([&] { PushButtonHandler(nullptr, nullptr, context_); });
  const std::string &out = output.out;
  EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Nothing listens on the port (" + std::to_string(port) + ")"))
      << out;
  EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Nothing listens for the running application of PPD")) << out;
  EXPECT_TRUE(Contains(out, "CheckServerUp: Removed stale marker of an ended application " + marker.substr(1))) << out;
  EXPECT_TRUE(Contains(out, "Java Server Application was launched successfully")) << out;
  EXPECT_TRUE(Contains(out, "The launched application ended before it was up")) << out;
  // Once: one connection start, before the launch.
  size_t starts = 0;
  for (size_t at = out.find("try to connect using port"); at != std::string::npos;
       at = out.find("try to connect using port", at + 1))
    ++starts;
  EXPECT_EQ(1u, starts) << out;
  EXPECT_EQ(kPDELaunchExitedEarly, context_->launchStatus);
  sem_t *after = sem_open(marker.c_str(), 0);
  EXPECT_EQ(SEM_FAILED, after) << "the stale marker is gone";
  if (after != SEM_FAILED) sem_close(after);
  sem_unlink(marker.c_str());
  unlink((tree_.runtime + "/chroma").c_str());
}

}  // namespace
