// The pane's status line as a user sees it, under a private Xvfb with
// openbox: the pane's own nib and strings in a window, its button pressed,
// and each way the press can end told under the button. The application is
// missing, cannot be executed or ends at once; or a small application of
// the test's own (the marker held, a port published, a real socket) answers
// badly, cuts its answer, cancels, says nothing and goes, or answers well.
// Each case leaves a screenshot of the pane in the build folder.
#include "JavaServerLaunch.h"
#include "JobParamsBundle.h"
#include "LinkTestSupport.h"
#include "PaneControls.h"
#include "PaneStatus.h"
#include "PerUserNames.h"

#include <HIToolbox/IBCarbonRuntime.h>
#include <HIToolbox/MacWindows.h>
#include <HIToolboxHost/HIHostWindow.h>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "support/CFText.h"
#include "support/Desktop.h"
#include "support/LoopbackPeer.h"
#include "testing/WindowsTesting.h"

namespace {

using namespace linktest;
using chroma_test::LoopbackPeer;

// The window the pane sits in, as a dialog's tab holds it: a user pane of
// the pane's size.
const char kHostNib[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Windows</key><dict>
    <key>Host</key><dict>
      <key>Title</key><string>Print</string>
      <key>Width</key><integer>498</integer><key>Height</key><integer>100</integer>
      <key>Controls</key><array>
        <dict><key>Kind</key><string>UserPane</string><key>Signature</key><string>host</string>
          <key>ID</key><integer>1</integer>
          <key>Bounds</key><array><integer>10</integer><integer>10</integer><integer>90</integer><integer>488</integer></array></dict>
      </array>
    </dict>
  </dict>
</dict></plist>
)";

std::string Response(const char *exitStatus, const std::string &external) {
  std::string body = "<?xml version=\"1.0\" encoding=\"UTF-16LE\" ?>\n<DATADOC>\n<GROUP NAME=\"BODY\">\n";
  if (exitStatus) body += std::string("<PARAM NAME=\"ExitStatus\" IT=\"STR\">") + exitStatus + "</PARAM>\n";
  body += "<GROUP NAME=\"KivExternalParams\">\n" + external + "</GROUP>\n</GROUP>\n</DATADOC>\n";
  return body;
}

const char kExternal[] =
    "<GROUP NAME=\"ColorServerJob\">\n<PARAM NAME=\"ColorMode\" IT=\"STR\">Greyscale</PARAM>\n"
    "<PARAM NAME=\"Finishing\" IT=\"STR\">Staple &amp; punch</PARAM>\n<PARAM NAME=\"Copies\" IT=\"I32\">3</PARAM>\n"
    "<PARAM NAME=\"Tray\" IT=\"STR\">2</PARAM>\n</GROUP>\n";

// What the application of a case is.
enum class App {
  Missing,         // no bundle in JA
  NotExecutable,   // the stand-in's launcher without its execute bits
  EndsAtOnce,      // a launcher that cannot find its Java and ends
  Peer             // the test's own: marker held, port published, the script answers
};

struct Case {
  const char *name;
  App app;
  std::function<void(int fd)> answer;  // the peer's answer once it has the request
  std::string headline;                // the first line, as shown
  std::string detail;                  // the second line; "<reason>": the press's recorded reason
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Reads the request and the bring-to-front document, then answers.
std::function<void(int)> Answering(const std::string &bytes, bool thenClose = true) {
  return [bytes, thenClose](int fd) {
    std::string request, front;
    if (!ReadRecord(fd, &request) || !ReadRecord(fd, &front)) return;
    if (!bytes.empty()) LoopbackPeer::WriteAll(fd, bytes);
    if (!thenClose) {
      char c;
      while (read(fd, &c, 1) > 0) {
      }
    }
  };
}

const Case kCases[] = {
    {"application_missing", App::Missing, nullptr,
     "The job-parameters application could not be started:", "<reason>"},
    {"launcher_not_executable", App::NotExecutable, nullptr,
     "The job-parameters application could not be started:", "<reason>"},
    {"java_missing", App::EndsAtOnce, nullptr, "The job-parameters application could not be started:", "<reason>"},
    {"malformed_answer", App::Peer, Answering(Record("<DATADOC><GROUP NAME=\"BODY\"></DATADOC>")),
     "The job-parameters application did not answer properly:", "its answer is not well-formed XML"},
    {"answer_cut_short", App::Peer, Answering(Record(Response("TRUE", kExternal)).substr(0, 200)),
     "The job-parameters application did not answer properly:", "its answer was cut short"},
    {"answer_without_exit_status", App::Peer, Answering(Record(Response(nullptr, kExternal))),
     "The job-parameters application did not answer properly:", "its answer has no ExitStatus"},
    {"answer_false", App::Peer, Answering(Record(Response("FALSE", kExternal))), "No job parameters were changed.",
     "The job-parameters window was cancelled or closed."},
    {"application_dies_mid_exchange", App::Peer, Answering(""),
     "The job-parameters application stopped before it answered.", "Press the button to start it again."},
    {"parameters_attached", App::Peer, Answering(Record(Response("TRUE", kExternal))), "Job parameters attached:",
     "ColorMode: Greyscale, Finishing: Staple & punch, Copies: 3, … (+1)"},
};

const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();

class StatusLineTest : public PaneLinkTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The pane's own nib and strings are in the bundle before it is opened,
  // in the user's language: the bundle takes its languages then.
  explicit StatusLineTest(const char *language = "en") : PaneLinkTest("ChromaStatus") {
    setenv("LANGUAGE", language, 1);
    for (const char *item : {"Chromapane.nib", "en.lproj", "de.lproj", "fr.lproj", "es.lproj", "ja.lproj"}) {
      const std::string from = std::string(CHROMA_PLUGIN_RESOURCES) + "/" + item;
      resourcesCopied_ =
          resourcesCopied_ && system(("cp -R '" + from + "' '" + tree_.plugin + "/Contents/Resources/'").c_str()) == 0;
    }
  }
  void SetUp() override {
    ASSERT_TRUE(resourcesCopied_);
    // The user's marker files stay in the test's own folder.
    mkdir((tree_.scratch.path + "/runtime").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (tree_.scratch.path + "/runtime").c_str(), 1);
    PaneLinkTest::SetUp();
  }
  void TearDown() override {
    if (!app_.empty()) jobparams_test::StopProcessesOf(app_);
    peer_.reset();
    if (marker_ != SEM_FAILED) {
      sem_close(marker_);
      sem_unlink(markerName_.c_str());
    }
    if (lockFD_ >= 0) close(lockFD_);
    if (context_) PDE_RemovePaneControlsHandlers(context_);
    if (window_) DisposeWindow(window_);
    if (hostNib_) DisposeNibReference(hostNib_);
    PaneLinkTest::TearDown();
  }

  // The pane in its window: the pane's nib embedded into the user pane as
  // Open does it, its handlers installed.
  void ShowPane() {
    WriteFile(tree_.plugin + "/Contents/Resources/host.nib", kHostNib);
    ASSERT_EQ(noErr, CreateNibReferenceWithCFBundle(bundle_, CFSTR("host"), &hostNib_));
    ASSERT_EQ(noErr, CreateWindowFromNib(hostNib_, CFSTR("Host"), &window_));
    const ControlID paneID = {'host', 1};
    ControlRef pane = nullptr;
    ASSERT_EQ(noErr, GetControlByID(window_, &paneID, &pane));
    IBNibRef nib = nullptr;
    WindowRef nibWindow = nullptr;
    ASSERT_EQ(noErr, CreateNibReferenceWithCFBundle(bundle_, CFSTR("Chromapane"), &nib));
    ASSERT_EQ(noErr, CreateWindowFromNib(nib, CFSTR("Chromapane"), &nibWindow));
    CFRelease(context_->paneControls.pushButton);
    ASSERT_EQ(noErr, PDE_EmbedPaneCustomControls(context_, nibWindow, pane));
    DisposeWindow(nibWindow);
    DisposeNibReference(nib);
    ASSERT_NE(nullptr, context_->paneControls.pushButton);
    ASSERT_NE(nullptr, context_->statusHeadlineText);
    ASSERT_NE(nullptr, context_->statusDetailText);
    ASSERT_NE(nullptr, context_->stopWaitingButton);
    CFRetain(context_->paneControls.pushButton);  // the fixture releases it
    ASSERT_EQ(noErr, PDE_InstallPaneControlsHandlers(context_));
    ShowWindow(window_);
    ASSERT_TRUE(RunUntil([&] { return HITestingIsGtkWindowShown(window_) != 0; }));
  }

  // The application of the case, in JA beside the plug-in.
  void MakeApplication(const Case &c) {
    if (c.app == App::Missing) return;
    if (c.app == App::Peer) {
      StartPeer(c.answer);
      return;
    }
    app_ = jobparams_test::CopyApplication(tree_.root + "/JA", tree_.name);
    ASSERT_FALSE(app_.empty());
    // The copy keeps the staged bundle's executable name.
    const std::string launcher = app_ + "/Contents/MacOS/Chromapane";
    if (c.app == App::NotExecutable) {
      ASSERT_EQ(0, chmod(launcher.c_str(), 0644));
    } else {
      WriteFile(launcher, "#!/bin/sh\nexec /nonexistent/jvm/bin/java -jar \"$0.jar\"\n");
      ASSERT_EQ(0, chmod(launcher.c_str(), 0755));
    }
  }

  // The test's own application: it holds the user's marker and its lock,
  // publishes its port and answers with the script.
  void StartPeer(const std::function<void(int)> &answer) {
    const std::string marker = "PrinterDriver___" + tree_.name;
    char name[256];
    ASSERT_TRUE(PDE_PerUserMarkerName(("/" + marker).c_str(), name, sizeof name));
    markerName_ = name;
    marker_ = sem_open(name, O_CREAT, 0600, 1);
    ASSERT_NE(SEM_FAILED, marker_);
    ASSERT_EQ(0, sem_trywait(marker_));
    lockFD_ = open(PDE_PerUserFilePath(marker.c_str(), kPDEHolderLockSuffix).c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                   0600);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(0, fcntl(lockFD_, F_OFD_SETLK, &whole));
    peer_ = std::make_unique<LoopbackPeer>(answer);
    tree_.WriteAppPort(peer_->port());
  }

  bool RunUntil(const std::function<bool()> &done, double seconds = 120) {
    return HITestingRunUntil([](void *info) -> Boolean { return (*static_cast<std::function<bool()> *>(info))(); },
                             const_cast<std::function<bool()> *>(&done), seconds);
  }
  std::string Shown(ControlRef control) {
    CFStringRef text = HITestingCopyWidgetText(control);
    std::string out = Text(text);
    if (text) CFRelease(text);
    return out;
  }
  std::string Headline() { return Shown(context_->statusHeadlineText); }
  std::string Detail() { return Shown(context_->statusDetailText); }

  // The pane's window as a PNG in the build folder's screenshots.
  void Screenshot(const std::string &name) {
    HITestingWaitForPaint(window_, 10);
    const std::string path = chroma_test::ScreenshotPath("status-line-" + name);
    const std::string id = std::to_string(HITestingGetXWindow(window_));
    EXPECT_EQ(0, system(("import -display " + chroma_test::DesktopEnvironment::Display() + " -window " + id + " '" +
                         path + "'")
                            .c_str()))
        << path;
  }

  bool resourcesCopied_ = true;
  std::string app_;
  std::unique_ptr<LoopbackPeer> peer_;
  sem_t *marker_ = SEM_FAILED;
  std::string markerName_;
  int lockFD_ = -1;
  IBNibRef hostNib_ = nullptr;
  WindowRef window_ = nullptr;
};

// Each way a press ends gives its two lines, and the button is usable again.
TEST_P(StatusLineTest, TellsHowThePressEnded) {
  const Case &c = GetParam();
  MakeApplication(c);
  ShowPane();
  EXPECT_EQ("", Headline());
  ASSERT_EQ(noErr, HITestingPressControl(context_->paneControls.pushButton));
  EXPECT_TRUE(RunUntil([&] { return ButtonEnabled() && Headline() == c.headline; }, 150))
      << "headline: " << Headline() << "\ndetail: " << Detail();
  Screenshot("status-" + std::string(c.name));
  EXPECT_EQ(c.headline, Headline());
  if (c.detail == "<reason>") {
    // The recorded reason; a long one with its paths shortened from the
    // middle, so that what they name stays in view.
    ASSERT_NE(nullptr, context_->launchFailure);
    const std::string reason = Text(context_->launchFailure), shown = Detail();
    const std::string end = reason.substr(reason.rfind('/') == std::string::npos ? 0 : reason.rfind('/'));
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(end, shown.substr(shown.size() - std::min(shown.size(), end.size()))) << reason;
    EXPECT_LE(std::count_if(shown.begin(), shown.end(),
                            [](char ch) { return (ch & 0xC0) != 0x80; }),
              64) << shown;
    if (reason.size() <= 64) {
      EXPECT_EQ(reason, shown);
    }
  } else {
    EXPECT_EQ(c.detail, Detail());
  }
  EXPECT_FALSE(HITestingIsWidgetShown(context_->stopWaitingButton));
  if (peer_) peer_->join();

  // The summary the dialog asks for is there only with parameters attached.
  CFMutableArrayRef titles = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFMutableArrayRef summaries = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  const bool attached = std::string(c.name) == "parameters_attached";
  EXPECT_EQ(attached ? OSStatus(noErr) : OSStatus(kPMInvalidPDEContext), PDE_GetSummaryText(context_, titles, summaries));
  if (attached) {
    ASSERT_EQ(1, CFArrayGetCount(summaries));
    EXPECT_EQ("Job Parameters", Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(titles, 0))));
    EXPECT_EQ(c.detail, Text(static_cast<CFStringRef>(CFArrayGetValueAtIndex(summaries, 0))));
  }
  CFRelease(titles);
  CFRelease(summaries);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatusLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// An application that does not answer: the wait is told with its time,
// after two minutes stopping is offered, and stopping ends the exchange as a
// cancel while the application keeps its connection and runs on.
class StalledApplicationTest : public StatusLineTest {};

TEST_F(StalledApplicationTest, OffersToStopWaitingAndStopsAsACancel) {
  std::atomic<bool> closedByPane{false};
  StartPeer([&](int fd) {
    std::string request, front;
    if (!ReadRecord(fd, &request) || !ReadRecord(fd, &front)) return;
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    closedByPane = true;  // the pane ended the connection; nothing killed us
  });
  ShowPane();
  const std::string before = XMLValue(context_, "KivExternalParams");
  ASSERT_EQ(noErr, HITestingPressControl(context_->paneControls.pushButton));
  ASSERT_TRUE(RunUntil([&] { return Headline() == "Waiting for the job-parameters application…"; }));
  EXPECT_FALSE(ButtonEnabled());
  EXPECT_EQ("Finish in its window, or cancel there.", Detail());

  // Some seconds on, the time waited is shown, counting.
  context_->statusWaitingSince -= 7;
  ASSERT_TRUE(RunUntil([&] { return Headline().find("(") != std::string::npos; }, 10)) << Headline();
  EXPECT_EQ(0u, Headline().find("Waiting for the job-parameters application (")) << Headline();
  EXPECT_NE(std::string::npos, Headline().find(" s)…")) << Headline();
  Screenshot("status-waiting");

  // Two minutes without an answer (the wait's start moved back).
  context_->statusWaitingSince -= kPDEStatusStallSeconds;
  ASSERT_TRUE(RunUntil([&] { return HITestingIsWidgetShown(context_->stopWaitingButton) != 0; }, 10));
  EXPECT_EQ(0u, Headline().find("The job-parameters application has not answered for 2 min ")) << Headline();
  EXPECT_EQ("Stop waiting, or finish in its window.", Detail());
  Screenshot("status-stalled");

  ASSERT_EQ(noErr, HITestingPressControl(context_->stopWaitingButton));
  ASSERT_TRUE(RunUntil([&] { return ButtonEnabled(); }));
  EXPECT_EQ("Stopped waiting: the job parameters are unchanged.", Headline());
  EXPECT_EQ("The job-parameters application is still open.", Detail());
  EXPECT_FALSE(HITestingIsWidgetShown(context_->stopWaitingButton));
  EXPECT_EQ(before, XMLValue(context_, "KivExternalParams"));
  EXPECT_EQ(nullptr, context_->threadQueue);
  Screenshot("status-stopped-waiting");
  peer_->join();
  EXPECT_TRUE(closedByPane);
}

// The failures the tree cannot show as a normal press (a port that cannot
// be published is the user's own folder refused, which root never is):
// every launch status has its headline, with the recorded reason below.
TEST_F(StatusLineTest, EveryLaunchFailureHasItsHeadline) {
  ShowPane();
  struct Failure {
    OSStatus status;
    const char *headline;
  } failures[] = {
      {kPDELaunchNoPath, "The job-parameters application could not be started:"},
      {kPDELaunchNoFileRef, "The job-parameters application could not be started:"},
      {kPDELaunchFailed, "The job-parameters application could not be started:"},
      {kPDELaunchExitedEarly, "The job-parameters application could not be started:"},
      {kPDELaunchNeverUp, "The job-parameters application could not be started:"},
      {kPDELaunchNoPort, "The job-parameters application cannot be reached:"},
      {kPDELaunchForeignListener, "The job-parameters application cannot be reached:"},
      {kPDELaunchNotListening, "The job-parameters application cannot be reached:"},
      {kPDELaunchNoController, "The job-parameters application cannot be reached:"},
      {kPDELaunchPortUnwritable, "The job-parameters application cannot publish its port:"},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.status);
    PDE_SetPaneStatus(context_, PDE_StatusOfLaunchFailure(f.status), CFSTR("/some/path is not writable"));
    EXPECT_EQ(f.headline, Headline());
    EXPECT_EQ("/some/path is not writable", Detail());
  }
  Screenshot("status-cannot-publish-port");
}

// The line in German, the longest of the pane's languages, as a German user
// sees it: a press whose application is missing, with the recorded reason
// in German; the longest headline with a path below it; and the offer to
// stop waiting on its button. Each leaves a screenshot to look at for text
// cut off.
class GermanStatusLineTest : public StatusLineTest {
 protected:
  GermanStatusLineTest() : StatusLineTest("de") {}
};

TEST_F(GermanStatusLineTest, SpeaksGermanToAGermanUser) {
  ShowPane();
  ASSERT_EQ(noErr, HITestingPressControl(context_->paneControls.pushButton));
  EXPECT_TRUE(RunUntil([&] { return ButtonEnabled() && !Headline().empty(); }, 150));
  EXPECT_EQ("Das Auftragsparameter-Programm konnte nicht gestartet werden:", Headline());
  const std::string detail = Detail();
  EXPECT_EQ(" nicht gefunden", detail.substr(detail.size() - std::min<size_t>(detail.size(), 15))) << detail;
  EXPECT_EQ(std::string::npos, detail.find("not found")) << detail;
  Screenshot("de-application-missing");

  PDE_SetPaneStatus(context_, kPDEStatusNoPort,
                    CFSTR("/home/anna/Library/Printers/JA/Chromapane.app/Contents is not writable and no private "
                          "folder exists"));
  EXPECT_EQ("Das Auftragsparameter-Programm kann keinen Port veröffentlichen:", Headline());
  EXPECT_NE(std::string::npos, Detail().find(" ist nicht beschreibbar; kein privater Ordner")) << Detail();
  Screenshot("de-cannot-publish-port");

  PDE_SetPaneStatus(context_, kPDEStatusWaiting, nullptr);
  context_->statusWaitingSince -= kPDEStatusStallSeconds + 5;
  ASSERT_TRUE(RunUntil([&] { return HITestingIsWidgetShown(context_->stopWaitingButton) != 0; }, 10));
  EXPECT_EQ(0u, Headline().find("Das Auftragsparameter-Programm antwortet seit 2 min ")) << Headline();
  EXPECT_EQ("Warten beenden oder im Fenster des Programms abschließen.", Detail());
  EXPECT_EQ("Warten beenden", Shown(context_->stopWaitingButton));
  Screenshot("de-stalled");
  PDE_SetPaneStatus(context_, kPDEStatusIdle, nullptr);
}

// The line in Japanese, whose characters are twice as wide as Latin ones:
// the missing application with its reason, and the offer to stop waiting.
class JapaneseStatusLineTest : public StatusLineTest {
 protected:
  JapaneseStatusLineTest() : StatusLineTest("ja") {}
};

TEST_F(JapaneseStatusLineTest, SpeaksJapaneseToAJapaneseUser) {
  ShowPane();
  ASSERT_EQ(noErr, HITestingPressControl(context_->paneControls.pushButton));
  EXPECT_TRUE(RunUntil([&] { return ButtonEnabled() && !Headline().empty(); }, 150));
  EXPECT_EQ("ジョブパラメータアプリを起動できませんでした:", Headline());
  const std::string detail = Detail();
  const std::string notFound = " が見つかりません";
  EXPECT_EQ(notFound, detail.substr(detail.size() - std::min(detail.size(), notFound.size()))) << detail;
  Screenshot("ja-application-missing");

  PDE_SetPaneStatus(context_, kPDEStatusWaiting, nullptr);
  context_->statusWaitingSince -= kPDEStatusStallSeconds + 5;
  ASSERT_TRUE(RunUntil([&] { return HITestingIsWidgetShown(context_->stopWaitingButton) != 0; }, 10));
  EXPECT_EQ("待機を中止", Shown(context_->stopWaitingButton));
  Screenshot("ja-stalled");
  PDE_SetPaneStatus(context_, kPDEStatusIdle, nullptr);
}

}  // namespace
