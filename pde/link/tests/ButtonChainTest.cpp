// The pane's button end to end, under a private Xvfb with openbox: the
// button's control hit launches the stand-in application found beside the
// plug-in, the marker appears within the polls, the request reaches the
// application, a person answers in its window through the X server, and
// the context takes the values. Also: an application already running, a
// launch that fails, and (label "slow") an application that never takes
// its marker.
#include "JavaServerLaunch.h"
#include "JobParamsBundle.h"
#include "LinkTestSupport.h"

#include <CFNetwork/CFSocketStream.h>
#include <HIToolbox/IBCarbonRuntime.h>
#include <HIToolbox/MacWindows.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/CFText.h"
#include "support/Capture.h"
#include "support/ScratchDir.h"
#include "support/Desktop.h"
#include "testing/WindowsTesting.h"

namespace {

using namespace linktest;
using Clock = std::chrono::steady_clock;

// The pane's nib: a window holding the button.
const char kPaneNib[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Windows</key><dict>
    <key>Pane</key><dict>
      <key>Title</key><string>Print</string>
      <key>Width</key><integer>320</integer><key>Height</key><integer>90</integer>
      <key>Controls</key><array>
        <dict><key>Kind</key><string>PushButton</string><key>Signature</key><string>quon</string>
          <key>ID</key><integer>7000</integer><key>Title</key><string>Special Features</string>
          <key>Bounds</key><array><integer>30</integer><integer>60</integer><integer>60</integer><integer>260</integer></array></dict>
      </array>
    </dict>
  </dict>
</dict></plist>
)";

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The job note the application answered, among the external parameters:
// the field a person edits in its window (the dialog's copies are facts
// there, not a field).
std::string NoteOf(PDECustomContext context) {
  return jobparams_test::NoteInDocument(XMLValue(context, "KivExternalParams"));
}

size_t CountOf(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

using chroma_test::TimedOutput;

// A person at the X server answers the application's window with these keys.
std::thread Person(const std::vector<std::vector<std::string>> &keys, const std::string &screenshot,
                   std::atomic<bool> *answered) {
  return std::thread([=] { *answered = jobparams_test::AnswerWindow(keys, screenshot); });
}

const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();

class ButtonChainTest : public PaneLinkTest {
 protected:
  ButtonChainTest() : PaneLinkTest("ChromaChain") {}
  void TearDown() override {
    if (!app_.empty()) jobparams_test::StopProcessesOf(app_);
    if (handler_) RemoveEventHandler(handler_);
    if (window_) DisposeWindow(window_);
    if (nib_) DisposeNibReference(nib_);
    PaneLinkTest::TearDown();
  }

  // The pane's window with its button, the button's handler installed as
  // the pane does it.
  void ShowPane() {
    WriteFile(tree_.plugin + "/Contents/Resources/pane.nib", kPaneNib);
    ASSERT_EQ(noErr, CreateNibReferenceWithCFBundle(bundle_, CFSTR("pane"), &nib_));
    ASSERT_EQ(noErr, CreateWindowFromNib(nib_, CFSTR("Pane"), &window_));
    const ControlID id = {'quon', 7000};
    ControlRef button = nullptr;
    ASSERT_EQ(noErr, GetControlByID(window_, &id, &button));
    CFRelease(context_->paneControls.pushButton);
    context_->paneControls.pushButton = static_cast<ControlRef>(const_cast<void *>(CFRetain(button)));
    static const EventTypeSpec kHit[] = {{kEventClassControl, kEventControlHit}};
    ASSERT_EQ(noErr, InstallEventHandler(GetControlEventTarget(button), NewEventHandlerUPP(PushButtonHandler), 1,
                                         kHit, context_, &handler_));
    ShowWindow(window_);
    ASSERT_TRUE(RunOnMainLoopUntil([&] { return HITestingIsGtkWindowShown(window_) != 0; }));
  }
  bool RunOnMainLoopUntil(const std::function<bool()> &done, double seconds = 120) {
    return HITestingRunUntil([](void *info) -> Boolean { return (*static_cast<std::function<bool()> *>(info))(); },
                             const_cast<std::function<bool()> *>(&done), seconds);
  }
  // The press, as a person clicks the button.
  void Press() { ASSERT_EQ(noErr, HITestingPressControl(context_->paneControls.pushButton)); }

  std::string app_;
  IBNibRef nib_ = nullptr;
  WindowRef window_ = nullptr;
  EventHandlerRef handler_ = nullptr;
};

TEST_F(ButtonChainTest, PressLaunchesTheApplicationAndTakesItsAnswer) {
  app_ = jobparams_test::CopyApplication(tree_.root + "/JA", tree_.name);
  ASSERT_FALSE(app_.empty());
  ShowPane();
  ASSERT_TRUE(ButtonEnabled());
  const std::string before = XMLValue(context_, "dmCopies");
  const std::string noteBefore = NoteOf(context_);

  // First press: nothing runs yet, so the application is launched.
  std::atomic<bool> answered{false};
  std::thread person = Person(jobparams_test::NoteAndOk("4"), "button-chain", &answered);
  TimedOutput output;
  Press();
  EXPECT_TRUE(RunOnMainLoopUntil([&] { return ButtonEnabled() && NoteOf(context_) != noteBefore; }, 300));
  person.join();
  EXPECT_TRUE(answered);
  output.stop();
  const std::string out = output.text();
  EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Java Server Application was launched successfully (0)\n")) << out;
  const size_t probes = CountOf(out, "CheckServerUp: for version - ");
  EXPECT_GE(probes, 2u);
  EXPECT_LE(probes, 17u);
  EXPECT_FALSE(Contains(out, "Failed start java server"));
  EXPECT_EQ(noErr, context_->launchStatus);
  EXPECT_EQ(nullptr, context_->launchFailure);
  EXPECT_EQ("4", NoteOf(context_));
  EXPECT_EQ(before, XMLValue(context_, "dmCopies")) << "the dialog's copies stand";
  EXPECT_TRUE(Contains(XMLValue(context_, "KivExternalParams"), "ColorServerJob")) << XMLValue(context_, "KivExternalParams");
  EXPECT_TRUE(ButtonEnabled());
  EXPECT_EQ(nullptr, context_->threadQueue);
  // The dialog's window is in front again, active.
  EXPECT_TRUE(RunOnMainLoopUntil([&] { return HITestingGetActiveWindow() == window_; }, 20));

  // Second press: the application runs, so no launch and no wait; Cancel
  // (Escape) changes nothing.
  person = Person({{"key", "Escape"}}, "", &answered);
  TimedOutput second;
  Press();
  EXPECT_TRUE(RunOnMainLoopUntil([&] {
    return ButtonEnabled() && Contains(second.text(), "PDEConnectionThread. cleanThread (0)");
  }, 300));
  person.join();
  EXPECT_TRUE(answered);
  second.stop();
  EXPECT_FALSE(Contains(second.text(), "Start java server")) << second.text();
  EXPECT_EQ(1u, CountOf(second.text(), "CheckServerUp: for version - "));
  EXPECT_TRUE(Contains(second.text(), "Nothing to save in Ticket - exit status from JA not OK (0)\n"));
  EXPECT_EQ("4", NoteOf(context_));
}

// Another process under the id the application had. With root the next
// free id is set to the one before it and a child started, kept when it
// got the id (a busy machine may take it first). Otherwise, or when that
// fails, a child is started and the launch registry's entry of the killed
// application made to name it: what a registry that went by the id alone
// would then take for the application. Returns the child.
pid_t OccupyProcessId(pid_t target, const std::string &runtime) {
  for (int attempt = 0; geteuid() == 0 && attempt < 50; ++attempt) {
    FILE *last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
    if (!last) break;
    std::fprintf(last, "%d", static_cast<int>(target - 1));
    std::fclose(last);
    pid_t child = fork();
    if (child == 0) {
      execl("/bin/sleep", "sleep", "600", nullptr);
      _exit(127);
    }
    if (child == target) return child;
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "600", nullptr);
    _exit(127);
  }
  const std::string folder = runtime + "/chroma-launch";
  DIR *dir = opendir(folder.c_str());
  int rewritten = 0;
  while (dir && child > 0) {
    dirent *e = readdir(dir);
    if (!e) break;
    std::string name = e->d_name;
    if (name.compare(0, 4, "app-") != 0) continue;
    std::string text;
    chroma_test::ReadFile(folder + "/" + name, &text);
    if (std::atoi(text.c_str()) != target) continue;
    text = std::to_string(child) + text.substr(text.find('\n'));
    rewritten += chroma_test::WriteFile(folder + "/" + name, text, 0600) == 0;
  }
  if (dir) closedir(dir);
  std::printf("the killed application's id %d is now named by process %d (%s)\n", static_cast<int>(target),
              static_cast<int>(child), rewritten ? "its launch entry rewritten" : "no launch entry");
  return child;
}

// Whether the process has ended all the way: gone, or a zombie. A process
// being killed loses its command line (its memory) before its files, so
// its sockets and locks outlive what ProcessesOf sees for a moment.
bool Ended(pid_t pid) {
  std::string stat;
  if (chroma_test::ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat) != 0) return true;
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Ends the application as a crash or kill -9 would: no exit handlers run,
// its marker stays behind with the count taken.
std::vector<pid_t> KillApplication(const std::string &bundle) {
  std::vector<pid_t> killed = jobparams_test::ProcessesOf(bundle);
  for (pid_t pid : killed) kill(pid, SIGKILL);
  for (pid_t pid : killed) {
    for (int i = 0; i < 800 && !Ended(pid); ++i) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  return killed;
}

// kill -9 of the application, then a press: the marker it left is told
// from a live one, and a new application starts and answers; the same when
// another process has since taken the killed application's process id.
TEST_F(ButtonChainTest, KilledApplicationIsStartedAgainAtTheNextPress) {
  app_ = jobparams_test::CopyApplication(tree_.root + "/JA", tree_.name);
  ASSERT_FALSE(app_.empty());
  ShowPane();
  struct Round {
    const char *name;
    const char *note;  // typed into the job note
    bool reuseId;
  };
  const Round rounds[] = {
      {"first start", "4", false},
      {"after kill -9", "5", false},
      {"after kill -9, its process id taken by another process", "6", true},
  };
  pid_t occupier = 0;
  for (const Round &r : rounds) {
    SCOPED_TRACE(r.name);
    if (r.note[0] != '4') {
      const int port = jobparams_test::UserPublishedPort(tree_.name);
      std::vector<pid_t> killed = KillApplication(app_);
      ASSERT_FALSE(killed.empty());
      // The kernel closes a killed process's sockets last: its listener must
      // be gone before the press is what the test says it is.
      bool closed = false;
      for (int i = 0; i < 2400 && !closed; ++i) {
        closed = port > 0 && CFNetworkGetLoopbackListenerOwner(port, nullptr) == kCFLoopbackListenerNone;
        if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      ASSERT_TRUE(closed) << "port " << port << " still has a listener after the kill";
      if (r.reuseId) {
        occupier = OccupyProcessId(killed.front(), tree_.runtime);
        ASSERT_GT(occupier, 0);
      }
    }
    std::atomic<bool> answered{false};
    std::thread person =
        Person(jobparams_test::NoteAndOk(r.note), "", &answered);
    TimedOutput output;
    Press();
    EXPECT_TRUE(RunOnMainLoopUntil([&] { return ButtonEnabled() && NoteOf(context_) == r.note; }, 300));
    person.join();
    output.stop();
    const std::string out = output.text();
    EXPECT_TRUE(answered);
    EXPECT_EQ(r.note, NoteOf(context_)) << out;
    EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Java Server Application was launched successfully (0)\n"))
        << out;
    // A stale marker is removed by the first probe; the probes after the
    // launch find the new application.
    EXPECT_EQ(r.note[0] != '4', Contains(out, "CheckServerUp: Removed stale marker of an ended application"))
        << out;
    EXPECT_FALSE(Contains(out, "Failed start java server")) << out;
    EXPECT_EQ(noErr, context_->launchStatus);
  }
  if (occupier > 0) {
    kill(occupier, SIGKILL);
    waitpid(occupier, nullptr, 0);
  }
}

// A launched application that ends before it is up ends the wait at once,
// with the reason in the pane context: how it ended, and its last words.
TEST_F(ButtonChainTest, ApplicationEndingBeforeItIsUpEndsTheWaitAtOnce) {
  struct Case {
    const char *name;
    const char *script;  // the executable; null: the stand-in application without Java
    const char *reason;  // the reason recorded; "%java%" stands for the launcher's Java
  };
  const Case cases[] = {
      {"ends without a word", "#!/bin/sh\nexec >/dev/null 2>&1\nsleep 1\nexit 1\n",
       "it ended with exit status 1 before it was up"},
      {"says why and ends", "#!/bin/sh\necho 'starting' >&2\necho 'no licence for this host' >&2\nexit 2\n",
       "no licence for this host (it ended with exit status 2)"},
      {"crashes", "#!/bin/sh\nexec 2>/dev/null\nkill -SEGV $$\n", "it was ended by signal 11 (SIGSEGV) before it was up"},
      {"Java is missing", nullptr, "%java% not found (it ended with exit status 127)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason = c.reason;
    if (c.script) {
      tree_.WriteAppPlist("<key>CFBundleExecutable</key><string>Ends</string>\n");
      MakeDirs(tree_.app + "/Contents/MacOS");
      WriteFile(tree_.app + "/Contents/MacOS/Ends", c.script);
      chmod((tree_.app + "/Contents/MacOS/Ends").c_str(), 0755);
      app_ = tree_.app;
    } else {
      ASSERT_EQ(0, chroma_test::RemoveTree(tree_.app));
      app_ = jobparams_test::CopyApplication(tree_.root + "/JA", tree_.name);
      ASSERT_FALSE(app_.empty());
      // The launcher names a Java that is not there.
      std::string plist;
      ASSERT_EQ(0, chroma_test::ReadFile(app_ + "/Contents/Info.plist", &plist));
      const size_t key = plist.find("<key>CFBundleExecutable</key>");
      const size_t open = plist.find("<string>", key);
      ASSERT_NE(std::string::npos, key);
      const std::string launcher =
          app_ + "/Contents/MacOS/" + plist.substr(open + 8, plist.find("</string>", open) - open - 8);
      std::string text;
      ASSERT_EQ(0, chroma_test::ReadFile(launcher, &text));
      const size_t at = text.find("java=\"");
      ASSERT_NE(std::string::npos, at) << text;
      const size_t end = text.find('"', at + 6);
      const std::string missing = tree_.scratch.path + "/no-jdk/bin/java";
      text.replace(at + 6, end - at - 6, missing);
      ASSERT_EQ(0, chroma_test::WriteFile(launcher, text, 0755));
      reason.replace(reason.find("%java%"), 6, missing);
    }
    TimedOutput output;
    auto start = Clock::now();
    EXPECT_EQ(eventNotHandledErr, PushButtonHandler(nullptr, nullptr, context_));
    double waited = std::chrono::duration<double>(Clock::now() - start).count();
    output.stop();
    const std::string out = output.text();
    EXPECT_TRUE(Contains(out, "Java Server Application was launched successfully")) << out;
    EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: The launched application ended before it was up")) << out;
    EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Failed start java server for PPD ")) << out;
    // One probe before the launch and one after the end, not sixteen.
    EXPECT_EQ(2u, CountOf(out, "CheckServerUp: for version - ")) << out;
    EXPECT_LT(waited, 2.0 * kPDEServerPollSeconds);
    EXPECT_EQ(kPDELaunchExitedEarly, context_->launchStatus);
    EXPECT_EQ(reason, chroma_test::Text(context_->launchFailure));
    EXPECT_TRUE(ButtonEnabled());
  }
}

// A launch that fails: one probe, the failure at once, no polling.
TEST_F(ButtonChainTest, FailedLaunchDoesNotPoll) {
  struct Case {
    const char *name;
    std::function<void(const PrintersTree &)> make;
    OSStatus status;
  };
  const Case cases[] = {
      {"no application bundle", [](const PrintersTree &) {}, kPDELaunchNoFileRef},
      {"a bundle without its executable",
       [](const PrintersTree &t) {
         t.WriteAppPlist("<key>CFBundleExecutable</key><string>Missing</string>\n");
       },
       kPDELaunchFailed},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    jobparams_test::Run({"/bin/rm", "-rf", tree_.app});
    c.make(tree_);
    TimedOutput output;
    EXPECT_EQ(eventNotHandledErr, PushButtonHandler(nullptr, nullptr, context_));
    output.stop();
    // One probe before the launch, none after it.
    EXPECT_EQ(1u, CountOf(output.text(), "CheckServerUp: for version - "));
    EXPECT_TRUE(Contains(output.text(), "PDE_PushButtonHandler: Failed start java server for PPD "));
    EXPECT_FALSE(Contains(output.text(), "try to connect"));
    EXPECT_TRUE(ButtonEnabled());
    // The pane knows why, in words.
    EXPECT_EQ(c.status, context_->launchStatus);
    ASSERT_NE(nullptr, context_->launchFailure);
    EXPECT_TRUE(Contains(chroma_test::Text(context_->launchFailure), tree_.app)) << chroma_test::Text(context_->launchFailure);
  }
}

// An application that starts but never takes its marker: 16 probes after
// the first, 3 seconds apart, then the failure; no connection.
TEST_F(ButtonChainTest, SlowMarkerNeverTakenGivesSixteenProbes) {
  tree_.WriteAppPlist("<key>CFBundleExecutable</key><string>Idle</string>\n");
  MakeDirs(tree_.app + "/Contents/MacOS");
  // It runs (and is found by its path, to be ended) without ever taking the
  // marker; the sleeps it starts hold none of the test's streams.
  WriteFile(tree_.app + "/Contents/MacOS/Idle", "#!/bin/sh\nexec >/dev/null 2>&1\nwhile :; do sleep 1; done\n");
  chmod((tree_.app + "/Contents/MacOS/Idle").c_str(), 0755);
  app_ = tree_.app;
  TimedOutput output;
  EXPECT_EQ(eventNotHandledErr, PushButtonHandler(nullptr, nullptr, context_));
  output.stop();
  const std::string out = output.text();
  EXPECT_TRUE(Contains(out, "Java Server Application was launched successfully"));
  // 17 probes: the first, then 16 polls, each at least 3 s after the one
  // before; at least 48 s from the first to the last.
  std::vector<Clock::time_point> probes = output.times("CheckServerUp: for version - ");
  ASSERT_EQ(17u, probes.size()) << out;
  for (size_t i = 2; i < probes.size(); ++i) {
    double gap = std::chrono::duration<double>(probes[i] - probes[i - 1]).count();
    EXPECT_GE(gap, 3.0 - 0.05) << "probe " << i;
  }
  double total = std::chrono::duration<double>(probes.back() - probes.front()).count();
  EXPECT_GE(total, 48.0 - 0.5);
  EXPECT_TRUE(Contains(out, "PDE_PushButtonHandler: Failed start java server for PPD "));
  EXPECT_FALSE(Contains(out, "try to connect"));
  EXPECT_TRUE(ButtonEnabled());
  EXPECT_EQ(kPDELaunchNeverUp, context_->launchStatus);
  EXPECT_NE(nullptr, context_->launchFailure);
}

}  // namespace
