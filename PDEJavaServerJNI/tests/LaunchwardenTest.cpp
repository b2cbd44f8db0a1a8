// Launchwarden in real JVMs: the instance marker across processes and exit
// paths, the published port, the stubs, and raising a window under a
// private Xvfb.
#include "JavaChild.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tcl.h>

#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A marker name of this test process alone.
std::string UniqueName(const std::string &what) {
  static int counter = 0;
  return "PrinterDriver___lwtest_" + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// Removes what a marker may leave behind (semaphore, holder lock file).
struct MarkerCleanup {
  std::string name;
  ~MarkerCleanup() {
    sem_unlink(name.c_str());
    unlink(("/tmp/" + name + ".lock").c_str());
  }
};

bool SemaphoreExists(const std::string &name, int *count = nullptr) {
  sem_t *s = sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return false;
  int value = -1;
  sem_getvalue(s, &value);
  sem_close(s);
  if (count) *count = value;
  return true;
}

// The pane's probe of a marker: true when a running application holds it.
bool PaneProbe(const std::string &name) {
  sem_t *s = sem_open(name.c_str(), O_CREAT, 0777, 1);
  if (s == SEM_FAILED) return false;
  if (sem_trywait(s) != 0) {
    sem_close(s);
    return true;
  }
  sem_post(s);
  sem_close(s);
  sem_unlink(name.c_str());
  return false;
}

std::string Quoted(int error) { return std::to_string(error) + "-\"" + Tcl_ErrnoMsg(error) + "\""; }

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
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

// ---------------------------------------------------------------------------
// Instance marker

TEST(InstanceMarker, FirstCallTakesItSecondFindsItHeldAndNormalExitRemovesIt) {
  MarkerCleanup cleanup{UniqueName("life")};
  const std::string &name = cleanup.name;

  JavaChild first;
  ASSERT_TRUE(first.start({"marker", name, "2", "wait"}));
  ASSERT_TRUE(first.waitForLine("waiting")) << first.out() << first.err();

  // The messages, in order: construction once, then one line per try, each
  // with errno and its text (errno is not cleared before a try).
  std::string out = first.out();
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 7u) << out;
  EXPECT_EQ(lines[0], "JNI: Launchwarden. Semaphor construstor: Received=" + name);
  const std::string created = "JNI: Launchwarden. Semaphor construstor: Semafor creation return: ";
  ASSERT_EQ(lines[1].compare(0, created.size(), created), 0) << lines[1];
  EXPECT_EQ(lines[1].substr(created.size()), Quoted(std::atoi(lines[1].c_str() + created.size())));
  const std::string taken = "JNI: Launchwarden. Semaphor IsSemaphorLocked. Semafor trywait return: 0 errno=";
  ASSERT_EQ(lines[2].compare(0, taken.size(), taken), 0) << lines[2];
  EXPECT_EQ(lines[2].substr(taken.size()), Quoted(std::atoi(lines[2].c_str() + taken.size())));
  EXPECT_EQ(lines[3], "IsInstancePresent=false");
  EXPECT_EQ(lines[4], "JNI: Launchwarden. Semaphor IsSemaphorLocked. Semafor trywait return: -1 errno=" +
                          Quoted(EAGAIN));
  EXPECT_EQ(lines[5], "IsInstancePresent=true");
  EXPECT_EQ(lines[6], "waiting");
  EXPECT_EQ(Count(out, "Semaphor construstor: Received="), 1u);

  // Held: count 0, mode 0777 reduced by the umask (022), seen by the pane.
  int count = -1;
  ASSERT_TRUE(SemaphoreExists(name, &count));
  EXPECT_EQ(count, 0);
  struct stat st;
  ASSERT_EQ(stat(("/dev/shm/sem." + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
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
  ASSERT_EQ(stat(("/dev/shm/sem." + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);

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

// ---------------------------------------------------------------------------
// Stubs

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
    EXPECT_EQ(peer.out(),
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

// ---------------------------------------------------------------------------
// Window front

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

// The top-level windows of the display, bottom to top, by title.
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
      char *name = nullptr;
      if (XFetchName(d, children[i], &name) && name) {
        titles.push_back(name);
        XFree(name);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return titles;
}

// Index in the stacking order (higher is nearer the top), or -1.
int Level(const std::vector<std::string> &order, const std::string &title) {
  for (size_t i = 0; i < order.size(); ++i)
    if (order[i] == title) return static_cast<int>(i);
  return -1;
}

ChildOptions DisplayOptions(const Xvfb &x) {
  ChildOptions options;
  options.environment = {"DISPLAY=" + x.display()};
  return options;
}

TEST(WindowFront, RaisesTheFrameBehindAndGivesItFocus) {
  Xvfb x;
  ASSERT_TRUE(x.start());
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
  EXPECT_EQ(peer.err(), lockFailed + noSurface);
  EXPECT_EQ(Count(peer.out(), "JNI: Launchwarden_BringToFrontNative before start.\n"), 2u);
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

}  // namespace
