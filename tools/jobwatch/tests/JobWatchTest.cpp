// The job watcher with real programs: a private cupsd whose queues hold new
// jobs (job-hold-until-default=indefinite) and run CUPS's chain and
// paramsplice, a private system bus the scheduler signals on, Xvfb with a
// window manager, the installed tree in a scratch folder (plug-in, stand-in
// job-parameters application), and a person at the keyboard (xdotool).
// Jobs come from lp, chroma-lp, the scheduler's own submission, LibreOffice
// Writer and GTK 4's print dialog.
#include <PrintCoreHost/PMJobOptionNames.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "JobParamsBundle.h"
#include "support/CupsServer.h"
#include "support/DbusDaemon.h"
#include "support/ScratchDir.h"
#include "support/Subprocess.h"
#include "support/Desktop.h"

namespace {

using chroma_test::ReadFile;
using chroma_test::WriteFile;


const char kPaneQueue[] = "Chroma";      // the PPD names the extension, Config.plist offers the pane
const char kPlainQueue[] = "Plain";      // the PPD names no extension
const char kUnofferedQueue[] = "Other";  // the PPD names it, Config.plist does not offer it
const char kGuardedQueue[] = "Guarded";  // the pane's, whose policy lets no one change, release or cancel a job
const char kWindowName[] = "^Held Print Job$";

const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();

bool WaitFor(const std::function<bool()> &condition, double seconds) {
  return chroma_test::WaitUntil(condition, static_cast<int>(seconds * 1000));
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Tail(const std::string &log) { return log.size() > 6000 ? log.substr(log.size() - 6000) : log; }

// ---------------------------------------------------------------- the person at the screen
// Everything the tests do with the watcher's window, on the program's
// desktop (support/Desktop.h): find it, give it the focus, press its keys,
// take screenshots.
class Desk {
 public:
  static std::string Window(const char *name) { return chroma_test::Desktop().find(name); }
  static std::string WatcherWindow() { return Window(kWindowName); }
  static bool WaitForWatcherWindow(double seconds = 60) {
    return WaitFor([] { return !WatcherWindow().empty(); }, seconds);
  }
  static bool WaitForNoWatcherWindow(double seconds = 60) {
    return WaitFor([] { return WatcherWindow().empty(); }, seconds);
  }
  // The window up, the focus in it.
  static bool Activate(const std::string &window) { return chroma_test::Desktop().activate(window, 25000); }
  // Keys pressed in the watcher's window, until the log shows what they did.
  static bool Press(const std::vector<std::string> &keys, const std::function<bool()> &done) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::string window = WatcherWindow();
      if (window.empty() || !Activate(window)) return done();
      std::vector<std::string> args = {"key", "--clearmodifiers"};
      args.insert(args.end(), keys.begin(), keys.end());
      chroma_test::Desktop().xdotool(args);
      if (WaitFor(done, 10)) return true;
    }
    return done();
  }
  // Waits until count pop-up windows (an open menu) are on the screen.
  static bool WaitForPopups(int count) { return chroma_test::Desktop().waitForPopups(count, 10000); }
  static std::string Screenshot(const std::string &name) {
    std::string path = chroma_test::ScreenshotPath(name);
    chroma_test::Desktop().screenshot(path);
    return path;
  }
};

// ---------------------------------------------------------------- processes under test
// A program run in the background with the test desktop's environment, its
// standard output and error in one log.
class Program : public chroma_test::BackgroundProcess {
 public:
  Program(const std::string &logPath, const std::vector<std::string> &env)
      : BackgroundProcess(logPath, env, /*ownGroup=*/true) {}
  // Until the log holds the text count times.
  bool waitForCount(const std::string &text, size_t count, double seconds = 60) const {
    return WaitFor([&] { return Count(log(), text) >= count; }, seconds);
  }
};

// ---------------------------------------------------------------- the shared components
chroma_test::CupsServer *gCups = nullptr;
chroma_test::DbusDaemon *gBus = nullptr;
chroma_test::ScratchDir *gRoot = nullptr;
std::string gJobBundle;
std::string gPdf;

std::string ConfigPlist(const std::vector<std::string> &queues) {
  std::string entries;
  for (const std::string &queue : queues)
    entries += "<key>" + queue + "</key><dict><key>EnhancedUI</key><true/>"
               "<key>ServerHostname</key><string>printserver.example</string></dict>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
         "</dict>\n</plist>\n";
}

// The policy of the guarded queue: Set-Job-Attributes (which sets the
// parameters and releases), Release-Job and Cancel-Job only for a user no
// test runs as (root included: the scheduler knows the caller from the
// local socket, asks no password and refuses).
const char kGuardedPolicy[] =
    "<Policy guarded>\n"
    "  <Limit Set-Job-Attributes Release-Job Cancel-Job>\n"
    "    AuthType Default\n"
    "    Require user nobody\n"
    "    Order deny,allow\n"
    "  </Limit>\n"
    "  <Limit All>\n"
    "    Order deny,allow\n"
    "    Allow all\n"
    "  </Limit>\n"
    "</Policy>\n";

// The external-parameters document the job's options carry, joined from
// their blocks; each block within the size the scheduler takes on a held
// job when heldBlocks.
std::string DocumentOfJob(int job, bool heldBlocks) {
  auto attributes = gCups->jobAttributes(job);
  std::string name = attributes[kPMExternalParamsKey];
  if (name.empty()) return "";
  int blocks = std::atoi(attributes[name + kPMBlockCountSuffix kPMJobOptionNumberSuffix].c_str());
  std::string document;
  for (int i = 0; i < blocks; ++i) {
    const std::string &hex = attributes[name + "_" + std::to_string(i) + kPMJobOptionBytesSuffix];
    if (heldBlocks) {
      EXPECT_LE(hex.size(), 1023u) << "block " << i;
    }
    if (hex.empty()) {
      ADD_FAILURE() << "block " << i << " of " << blocks << " is missing";
    }
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
      document += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  return document;
}

// The queue's spooled output holds the document, byte for byte, in the
// newest job's data section, before that job's first %%EndSetup.
void ExpectSpooledDocument(const char *queue, const std::string &document) {
  std::string spooled;
  ASSERT_EQ(0, ReadFile(gCups->outputPath(queue), &spooled));
  const std::string begin = "%BeginKivJTData: ";
  size_t at = spooled.rfind(begin);
  ASSERT_NE(std::string::npos, at) << spooled.substr(0, 2000);
  size_t jobStart = spooled.rfind("%!PS", at);
  ASSERT_NE(std::string::npos, jobStart);
  size_t firstEndSetup = spooled.find("%%EndSetup", jobStart);
  size_t count = std::strtoul(spooled.c_str() + at + begin.size(), nullptr, 10);
  size_t start = spooled.find("\r\n\xff\xfe", at);
  ASSERT_NE(std::string::npos, start);
  start += 4;
  EXPECT_EQ(document.size(), count);
  EXPECT_EQ(document, spooled.substr(start, count));
  ASSERT_NE(std::string::npos, firstEndSetup);
  EXPECT_LT(start + count, firstEndSetup);
}

// How many data sections the queue's spooled output (its last job's) holds.
size_t SpooledSections(const char *queue) {
  std::string spooled;
  ReadFile(gCups->outputPath(queue), &spooled);
  return Count(spooled, "%BeginKivJTData: ");
}

class JobWatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!chroma_test::CupsServer::Unavailable().empty()) return;
    // The scheduler signals new jobs and queue changes on the system bus it
    // finds in its environment: a private one.
    gBus = new chroma_test::DbusDaemon();
    std::string error;
    ASSERT_TRUE(gBus->start(&error)) << error;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", gBus->address().c_str(), 1);

    // The installed tree: the plug-in (named for this test: its name names
    // the application's instance marker, one per machine) offering the pane
    // for the pane queue only, and the job-parameters application.
    gRoot = new chroma_test::ScratchDir("jobwatch", 0755);
    const std::string plugin = "ChromaWatch" + std::to_string(getpid());
    const std::string printers = gRoot->path() + "/Library/Printers";
    ASSERT_FALSE(jobparams_test::CopyPlugIn(STAGED_PLUGIN, printers + "/PDEs", plugin,
                                             ConfigPlist({kPaneQueue, kGuardedQueue})).empty());
    gJobBundle = jobparams_test::CopyApplication(printers + "/JA", plugin);
    ASSERT_FALSE(gJobBundle.empty());

    // The queues, each holding every new job.
    gCups = new chroma_test::CupsServer();
    ASSERT_EQ(0, gCups->start(&error)) << error;
    ASSERT_EQ(0, gCups->installFilter(PARAMSPLICE_PATH, "paramsplice", &error)) << error;
    std::string ppd;
    ASSERT_EQ(0, ReadFile(SAMPLE_PPD_PATH, &ppd));
    const std::string extension = "/Library/Printers/PDEs/Chromapane.plugin";
    size_t named = ppd.find(extension);
    ASSERT_NE(std::string::npos, named);
    std::string panePpd = ppd;
    panePpd.replace(named, extension.size(), "/Library/Printers/PDEs/" + plugin + ".plugin");
    ASSERT_EQ(0, WriteFile(gRoot->file("pane.ppd"), panePpd));
    size_t line = ppd.find("*APDialogExtension:");
    ASSERT_NE(std::string::npos, line);
    ppd.erase(line, ppd.find('\n', line) + 1 - line);
    ASSERT_EQ(0, WriteFile(gRoot->file("plain.ppd"), ppd));
    // The scheduler's configuration with the guarded queue's policy, as an
    // administrator uploads it (cupsd reloads it, keeping its queues).
    const size_t reloads = Count(gCups->errorLog(), "Partial reload complete.");
    std::string conf;
    ASSERT_EQ(0, ReadFile(gCups->dir() + "/etc/cupsd.conf", &conf));
    ASSERT_EQ(0, WriteFile(gRoot->file("cupsd-guarded.conf"), conf + kGuardedPolicy));
    cupsSetServer(gCups->socketPath().c_str());
    http_t *admin = httpConnect2(gCups->socketPath().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                 30000, nullptr);
    ASSERT_NE(nullptr, admin);
    const http_status_t put = cupsPutFile(admin, "/admin/conf/cupsd.conf", gRoot->file("cupsd-guarded.conf").c_str());
    httpClose(admin);
    ASSERT_EQ(HTTP_STATUS_CREATED, put);
    ASSERT_TRUE(WaitFor([&] { return Count(gCups->errorLog(), "Partial reload complete.") > reloads; }, 60))
        << gCups->errorLog().substr(0, 4000);
    for (const char *queue : {kPaneQueue, kPlainQueue, kUnofferedQueue, kGuardedQueue}) {
      ASSERT_EQ(0, gCups->addQueue(queue, gRoot->file(queue == kPlainQueue ? "plain.ppd" : "pane.ppd"), &error))
          << error;
      ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-p", queue, "-o", "job-hold-until-default=indefinite"}));
    }
    ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-p", kGuardedQueue, "-o",
                                      "printer-op-policy=guarded"}));
    cupsSetServer(gCups->socketPath().c_str());

    // A PDF of the sample job.
    gPdf = gRoot->file("sample.pdf");
    ASSERT_EQ(0, jobparams_test::Run({"ps2pdf", SAMPLE_JOB_PATH, gPdf}));
  }
  static void TearDownTestSuite() {
    if (!gJobBundle.empty()) jobparams_test::StopProcessesOf(gJobBundle);
    delete gCups;
    delete gBus;
    delete gRoot;
  }

  void SetUp() override {
    std::string why = chroma_test::CupsServer::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(nullptr, gCups);
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    home_ = gRoot->file("home-" + name);
    // Temporary files of the programs (GTK's print preview leaves its
    // settings file) go with the test's tree.
    ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", "-m", "0700", home_, home_ + "/runtime", home_ + "/tmp"}));
    env_ = {"CUPS_SERVER=" + gCups->socketPath(), "DBUS_SYSTEM_BUS_ADDRESS=" + gBus->address(), "HOME=" + home_,
            "XDG_RUNTIME_DIR=" + home_ + "/runtime", "XDG_CONFIG_HOME=" + home_ + "/.config", "TMPDIR=" + home_ + "/tmp",
            "NO_AT_BRIDGE=1",
            "GTK_THEME=Adwaita", "ASAN_OPTIONS=fast_unwind_on_malloc=0"};
    watcher_.reset(new Program(home_ + "/jobwatch.log", env_));
  }
  void TearDown() override {
    if (watcher_) {
      if (HasFailure()) {
        Desk::Screenshot(std::string("jobwatch-failed-") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::printf("watcher's log:\n%s\n", Tail(watcher_->log()).c_str());
      }
      // SIGTERM ends it cleanly (under the sanitizers: nothing leaked),
      // leaving no more objects than the last job did, which are those the
      // process keeps once a pane was loaded (its plug-in's bundle); none
      // when no pane was.
      if (watcher_->running()) {
        EXPECT_EQ(0, watcher_->stop()) << Tail(watcher_->log());
        ExpectNothingLeftAtExit(watcher_->log());
      }
    }
    jobparams_test::StopProcessesOf(gJobBundle);
    // No held job is left for the next test's watcher.
    jobparams_test::Run({"cancel", "-h", gCups->socketPath(), "-a", kPaneQueue, kPlainQueue, kUnofferedQueue});
    // The guarded queue lets no one cancel: its jobs are gone through an
    // administrator's policy change.
    jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-p", kGuardedQueue, "-o", "printer-op-policy=default"});
    jobparams_test::Run({"cancel", "-h", gCups->socketPath(), "-a", kGuardedQueue});
    jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-p", kGuardedQueue, "-o", "printer-op-policy=guarded"});
  }

  static void ExpectNothingLeftAtExit(const std::string &text) {
    const std::string stopped = "chroma-jobwatch: stopped: ";
    size_t at = text.rfind(stopped);
    long atExit = -1;
    ASSERT_NE(std::string::npos, at) << Tail(text);
    ASSERT_EQ(1, std::sscanf(text.c_str() + at + stopped.size(), "%ld live objects at exit", &atExit)) << Tail(text);
    long afterLastJob = -1;
    for (size_t line = text.find(" live objects ("); line != std::string::npos;
         line = text.find(" live objects (", line + 1)) {
      size_t colon = text.rfind(": ", line);
      if (colon != std::string::npos) afterLastJob = std::atol(text.c_str() + colon + 2);
    }
    if (afterLastJob >= 0) {
      EXPECT_EQ(afterLastJob, atExit) << Tail(text);
    } else if (text.find("PDECB_Prologue") == std::string::npos) {
      EXPECT_EQ(0, atExit) << Tail(text);
    }
  }

  bool startWatcher() {
    if (!watcher_->start({JOBWATCH_PATH, "--root", gRoot->path()})) return false;
    return watcher_->waitForLog("chroma-jobwatch: watching the held jobs of");
  }

  // lp of a file on a queue; the job's number.
  int Lp(const char *queue, const std::string &file, const std::vector<std::string> &options = {}) {
    std::vector<std::string> argv = {"lp", "-h", gCups->socketPath(), "-d", queue};
    for (const auto &o : options) argv.insert(argv.end(), {"-o", o});
    argv.push_back(file);
    std::string out;
    if (jobparams_test::Run(argv, &out) != 0) return 0;
    size_t dash = out.find(std::string(queue) + "-");
    return dash == std::string::npos ? 0 : std::atoi(out.c_str() + dash + std::strlen(queue) + 1);
  }

  std::string log() const { return watcher_->log(); }

  // The shown job's pane button, the job-parameters window answered with
  // OK; the request carried the job's copies.
  void ChooseParameters(const std::string &shots, int copies) {
    size_t exchanges = Count(log(), "chroma-jobwatch: exchange ended");
    // The pane's button comes before the window's buttons in the focus chain.
    ASSERT_TRUE(Desk::Press({"shift+Tab", "shift+Tab", "shift+Tab", "space"},
                            [&] { return log().find("chroma-jobwatch: exchange running") != std::string::npos; }))
        << log();
    ASSERT_TRUE(watcher_->waitForLog("<PARAM NAME=\"dmCopies\" IT=\"I32\">" + std::to_string(copies) + "</PARAM>"))
        << log();
    // What a person edits there is the job note (named here after the
    // step); the job's copies are shown, not offered.
    note_ = shots;
    ASSERT_TRUE(jobparams_test::AnswerWindow(jobparams_test::NoteAndOk(note_), shots + "-job-parameters")) << log();
    ASSERT_TRUE(watcher_->waitForCount("chroma-jobwatch: exchange ended", exchanges + 1)) << log();
  }

  // Print in the window: the job is released with its parameters, prints,
  // and the spooled output carries them byte for byte.
  void PrintAndCheck(int job, const char *queue = kPaneQueue) {
    const std::string released = "job " + std::to_string(job) + " released with its parameters";
    ASSERT_TRUE(Desk::Press({"alt+p"}, [&] { return log().find(released) != std::string::npos; })) << log();
    int state = 0;
    std::string error;
    ASSERT_EQ(0, gCups->waitForJob(job, 120, &state, &error)) << error;
    ASSERT_EQ(chroma_test::kJobCompleted, state) << gCups->errorLog();
    std::string document = DocumentOfJob(job, true);
    ASSERT_FALSE(document.empty());
    EXPECT_EQ(note_, jobparams_test::NoteInDocument(document)) << "the job carries the note chosen for it";
    ExpectSpooledDocument(queue, document);
  }

  // The live objects once the job was done, and those there when it was
  // shown.
  std::pair<long, long> LiveObjectsAfter(int job) {
    const std::string line = "chroma-jobwatch: job " + std::to_string(job) + " ";
    std::string text = log();
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
      size_t colon = text.find(": ", at + line.size());
      size_t end = text.find('\n', at);
      if (colon == std::string::npos || colon > end) continue;
      long now = 0, then = 0;
      if (std::sscanf(text.c_str() + colon, ": %ld live objects (%ld when it was shown)", &now, &then) == 2)
        return {now, then};
    }
    return {-1, -2};
  }

  std::string home_;
  std::string note_;  // the job note of the last parameters chosen
  std::vector<std::string> env_;
  std::unique_ptr<Program> watcher_;
};

// A PDF printed with lp (two copies): the watcher's window shows the job,
// the pane's request carries the job's copies, the person chooses the
// parameters and presses Print; the job prints with them, the spooled
// output carrying the document byte for byte, and the pane's objects are
// all released.
TEST_F(JobWatchTest, LpPdfPrintsWithTheChosenParameters) {
  ASSERT_TRUE(startWatcher()) << log();
  int job = Lp(kPaneQueue, gPdf, {"copies=2"});
  ASSERT_GT(job, 0);
  ASSERT_TRUE(Desk::WaitForWatcherWindow()) << log();
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-window").c_str());
  ChooseParameters("jobwatch-lp", 2);
  PrintAndCheck(job);
  EXPECT_TRUE(Desk::WaitForNoWatcherWindow()) << log();
  EXPECT_EQ("2", gCups->jobAttributes(job)["copies"]);
  EXPECT_NE(std::string::npos, log().find("job " + std::to_string(job) + " printed: ")) << log();
}

// Two jobs held at once: the window shows the first and says that another
// waits; the first printed with parameters, the second follows in the same
// window. After the first job (which makes the layer's objects of the
// process) each job leaves the live-object count where it found it.
TEST_F(JobWatchTest, TwoHeldJobsOneAfterTheOther) {
  ASSERT_TRUE(startWatcher()) << log();
  int first = Lp(kPaneQueue, gPdf);
  int second = Lp(kPaneQueue, SAMPLE_JOB_PATH, {"copies=3"});
  ASSERT_GT(first, 0);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(first) + " shown")) << log();
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(second) + " on Chroma held")) << log();
  ASSERT_TRUE(Desk::WaitForWatcherWindow()) << log();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-two-jobs").c_str());
  ChooseParameters("jobwatch-two-first", 1);
  PrintAndCheck(first);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(second) + " shown")) << log();
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(second));
  ChooseParameters("jobwatch-two-second", 3);
  PrintAndCheck(second);
  auto afterFirst = LiveObjectsAfter(first), afterSecond = LiveObjectsAfter(second);
  EXPECT_EQ(afterFirst.first, afterSecond.second) << log();
  EXPECT_EQ(afterSecond.second, afterSecond.first) << log();
}

// The user's answers other than Print: without parameters the job prints
// with none of ours; Cancel Job cancels it; closing the window leaves it
// held. None leaves objects behind (measured after a first job has made
// the process's own).
TEST_F(JobWatchTest, PrintWithoutParametersAndCancelJob) {
  ASSERT_TRUE(startWatcher()) << log();
  struct Case {
    const char *name;
    const char *key;
    const char *told;
    int state;
  } cases[] = {{"warm-up: cancel", "alt+c", " cancelled", chroma_test::kJobCanceled},
               {"without parameters", "alt+w", " released without parameters", chroma_test::kJobCompleted},
               {"cancel", "alt+c", " cancelled", chroma_test::kJobCanceled},
               {"the window closed", "alt+F4", " left held", chroma_test::kJobHeld}};
  long before = -1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int job = Lp(kPaneQueue, gPdf);
    ASSERT_GT(job, 0);
    ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
    const std::string told = "job " + std::to_string(job) + c.told;
    ASSERT_TRUE(Desk::Press({c.key}, [&] { return log().find(told) != std::string::npos; })) << log();
    int state = chroma_test::kJobHeld;
    std::string error;
    if (c.state != chroma_test::kJobHeld) {
      ASSERT_EQ(0, gCups->waitForJob(job, 120, &state, &error)) << error;
    }
    EXPECT_EQ(c.state, state) << gCups->errorLog();
    EXPECT_EQ(c.state, gCups->jobState(job));
    EXPECT_EQ("", gCups->jobAttributes(job)[kPMExternalParamsKey]);
    // The printer's output (each job's replaces the one before) has no
    // section of ours.
    if (state == chroma_test::kJobCompleted) {
      EXPECT_EQ(0u, SpooledSections(kPaneQueue));
    }
    auto live = LiveObjectsAfter(job);
    if (before >= 0) {
      EXPECT_EQ(before, live.second) << log();
      EXPECT_EQ(live.second, live.first) << log();
    }
    before = live.first;
  }
  EXPECT_TRUE(Desk::WaitForNoWatcherWindow()) << log();
}

// Ended by SIGTERM (as the session ends it) after a job it left alone,
// having loaded no pane, the watcher leaves no object of the layer alive.
TEST_F(JobWatchTest, EndsWithNoObjectLeft) {
  ASSERT_TRUE(startWatcher()) << log();
  int plain = Lp(kPlainQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(plain) + " on Plain: the queue has no pane; left held"))
      << log();
  EXPECT_EQ(0, watcher_->stop()) << Tail(log());
  EXPECT_NE(std::string::npos, log().find("chroma-jobwatch: stopped: 0 live objects at exit")) << Tail(log());
}

// Jobs held before the watcher starts are found when it starts.
TEST_F(JobWatchTest, StartedWhileJobsWait) {
  int job = Lp(kPaneQueue, gPdf);
  ASSERT_GT(job, 0);
  ASSERT_EQ(chroma_test::kJobHeld, gCups->jobState(job));
  ASSERT_TRUE(startWatcher()) << log();
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
  ChooseParameters("jobwatch-started-later", 1);
  PrintAndCheck(job);
}

// A job held for its parameters by a sender of ours (marked so) that
// carries them by now is released by the watcher without a window, and
// prints with them; chroma-lp's jobs never wait at all.
TEST_F(JobWatchTest, JobsWithTheParametersAreNotAsked) {
  const std::string base = std::string(kPMExternalParamsKey) + kPaneQueue;
  const std::string document = "<KivExternalParams>held with its parameters</KivExternalParams>";
  std::string hex;
  for (unsigned char c : document) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", c);
    hex += two;
  }
  ASSERT_TRUE(startWatcher()) << log();
  int job = 0;
  std::string error;
  ASSERT_EQ(0, gCups->submitJob(kPaneQueue, gPdf,
                                {{"document-format", "application/pdf"},
                                 {kPMExternalParamsKey, base},
                                 {base + kPMBlockCountSuffix kPMJobOptionNumberSuffix, "1"},
                                 {base + "_0" kPMJobOptionBytesSuffix, hex},
                                 {"job-hold-until", "indefinite"},
                                 {kPMHeldForParametersOption, "held by a sender of ours"}},
                                &job, &error))
      << error;
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " carries its parameters: released")) << log();
  EXPECT_EQ(kPMAnsweredWith, gCups->jobAttributes(job)[kPMParametersAnsweredOption]);
  int state = 0;
  ASSERT_EQ(0, gCups->waitForJob(job, 120, &state, &error)) << error;
  ASSERT_EQ(chroma_test::kJobCompleted, state) << gCups->errorLog();
  ExpectSpooledDocument(kPaneQueue, document);
  EXPECT_EQ(std::string::npos, log().find("job " + std::to_string(job) + " shown")) << log();

  // chroma-lp submits with job-hold-until=no-hold: the queue does not hold it.
  watcher_->stop();
  std::string out;
  ASSERT_EQ(0, jobparams_test::Run({CHROMA_LP_PATH, "-h", gCups->socketPath(), "-d", kPaneQueue, "-p",
                                    SAMPLE_PARAMS_PATH, gPdf},
                                   &out));
  int lpJob = std::atoi(out.c_str() + out.find('-') + 1);
  ASSERT_GT(lpJob, 0) << out;
  ASSERT_EQ(0, gCups->waitForJob(lpJob, 120, &state, &error)) << error;
  EXPECT_EQ(chroma_test::kJobCompleted, state) << gCups->errorLog();
  ExpectSpooledDocument(kPaneQueue, DocumentOfJob(lpJob, false));
}

// A queue whose policy lets this user neither change, release nor cancel
// the job: Print (after parameters were chosen), Print without
// parameters and Cancel Job are each refused by the scheduler, the window
// says so in words with the scheduler's reason and stays on the job, and
// the job stays held with no parameters set.
TEST_F(JobWatchTest, RefusedByPolicy) {
  ASSERT_TRUE(startWatcher()) << log();
  int job = Lp(kGuardedQueue, gPdf);
  ASSERT_GT(job, 0);
  const std::string id = std::to_string(job);
  ASSERT_TRUE(watcher_->waitForLog("job " + id + " shown")) << log();
  ChooseParameters("jobwatch-guarded", 1);
  struct Case {
    const char *name;
    const char *key;
    std::string told;
  } cases[] = {
      {"Print", "alt+p", "job " + id + " not released: The print server refused the job parameters for job " + id},
      {"Print without parameters", "alt+w", "job " + id + " not released: "},
      {"Cancel Job", "alt+c", "job " + id + " not cancelled: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = Count(log(), c.told);
    ASSERT_TRUE(Desk::Press({c.key}, [&] { return Count(log(), c.told) > before; })) << log();
    // In words: the user may not change the job, and why.
    const std::string text = log();
    const size_t at = text.rfind(c.told);
    const std::string line = text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find("does not let")) << line;
    EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(job));
    EXPECT_EQ("", gCups->jobAttributes(job)[kPMExternalParamsKey]);
    EXPECT_EQ("", gCups->jobAttributes(job)[kPMParametersAnsweredOption]);
    // The message over the window, which stays on the job.
    ASSERT_TRUE(WaitFor([] { return !Desk::Window("^Error$").empty() || !Desk::Window("Held Print Job").empty(); }, 10));
    if (std::string(c.name) == "Print") std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-refused-by-policy").c_str());
    EXPECT_EQ(std::string::npos, log().find("job " + id + " is no longer held")) << log();
  }
  EXPECT_FALSE(Desk::WatcherWindow().empty());
}

// A hold a person made is theirs: the watcher neither releases such a job
// nor asks for its parameters, and says why in its log. A job sent held
// with its parameters (every sender of ours that sends them asks for no
// hold unless the person asked for one), a hold other than the queue's
// own, and a job held again after the watcher released it (the queue
// stopped, the person holds the queued job from the queue's tools) all
// stay held with nothing set on them.
TEST_F(JobWatchTest, APersonsOwnHoldIsLeftAlone) {
  const std::string base = std::string(kPMExternalParamsKey) + kPaneQueue;
  ASSERT_TRUE(startWatcher()) << log();
  // An hour ago, as the scheduler reads a time of day (UTC): held a day.
  char later[8];
  time_t now = time(nullptr) - 3600;
  std::strftime(later, sizeof later, "%H:%M", gmtime(&now));
  struct Case {
    const char *name;
    chroma_test::JobOptions options;
    const char *whose;
  } cases[] = {
      {"sent held with its parameters",
       {{kPMExternalParamsKey, base}, {base + kPMBlockCountSuffix kPMJobOptionNumberSuffix, "1"},
        {base + "_0" kPMJobOptionBytesSuffix, "3C613E3C2F613E"}, {"job-hold-until", "indefinite"}},
       "it carries its parameters and was sent held"},
      {"held until a time of day", {{"job-hold-until", later}}, ", the queue's is indefinite"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int job = 0;
    std::string error;
    chroma_test::JobOptions options = {{"document-format", "application/pdf"}};
    options.insert(options.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(0, gCups->submitJob(kPaneQueue, gPdf, options, &job, &error)) << error;
    const std::string told = "job " + std::to_string(job) + " on Chroma: held by its owner (";
    ASSERT_TRUE(watcher_->waitForLog(told)) << log();
    const std::string text = log();
    const size_t at = text.find(told);
    EXPECT_NE(std::string::npos, text.substr(at, text.find('\n', at) - at).find(c.whose)) << text;
    EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(job));
    EXPECT_EQ("", gCups->jobAttributes(job)[kPMParametersAnsweredOption]);
    EXPECT_EQ(std::string::npos, log().find("job " + std::to_string(job) + " shown")) << log();
  }

  // Held again by the person after Print without parameters, while the
  // queue is stopped.
  ASSERT_EQ(0, jobparams_test::Run({"cupsdisable", "-h", gCups->socketPath(), kPaneQueue}));
  struct Enable {
    ~Enable() { jobparams_test::Run({"cupsenable", "-h", gCups->socketPath(), kPaneQueue}); }
  } enable;
  int job = Lp(kPaneQueue, gPdf);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
  const std::string without = "job " + std::to_string(job) + " released without parameters";
  ASSERT_TRUE(Desk::Press({"alt+w"}, [&] { return log().find(without) != std::string::npos; })) << log();
  ASSERT_TRUE(WaitFor([&] { return gCups->jobState(job) == chroma_test::kJobPending; }, 60)) << gCups->jobState(job);
  EXPECT_EQ(kPMAnsweredWithout, gCups->jobAttributes(job)[kPMParametersAnsweredOption]);
  ASSERT_EQ(0, jobparams_test::Run({"lp", "-h", gCups->socketPath(), "-i", std::to_string(job), "-H", "hold"}));
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) +
                                   " on Chroma: held by its owner (held again after it was released from here)"))
      << log();
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(job));
  EXPECT_EQ(1u, Count(log(), "job " + std::to_string(job) + " shown")) << log();
}

// Jobs on queues without the pane stay held and untouched: a queue whose
// PPD names no extension, and one whose pane is not offered.
TEST_F(JobWatchTest, QueuesWithoutThePaneAreLeftAlone) {
  ASSERT_TRUE(startWatcher()) << log();
  int plain = Lp(kPlainQueue, gPdf);
  int other = Lp(kUnofferedQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(plain) + " on Plain: the queue has no pane; left held"))
      << log();
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(other) + " on Other: the pane is not offered; left held"))
      << log();
  // A job of the pane's queue after them is still asked for.
  int job = Lp(kPaneQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(plain));
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(other));
  EXPECT_EQ("", gCups->jobAttributes(plain)[kPMExternalParamsKey]);
}

// Print refused: before any parameters were chosen (the job stays held and
// shown), and by the scheduler when the job was cancelled elsewhere
// meanwhile (its reason shown; the job is not printed).
TEST_F(JobWatchTest, RefusalsAreToldAndNothingPrints) {
  ASSERT_TRUE(startWatcher()) << log();
  int job = Lp(kPaneQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " shown")) << log();
  const std::string refused = "job " + std::to_string(job) + " not released: ";
  ASSERT_TRUE(Desk::Press({"alt+p"}, [&] { return log().find(refused) != std::string::npos; })) << log();
  EXPECT_NE(std::string::npos, log().find(refused + "No job parameters have been chosen")) << log();
  ASSERT_TRUE(WaitFor([] { return !Desk::Window("^Error$").empty() || !Desk::Window("Held Print Job").empty(); }, 10));
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-refused-no-parameters").c_str());
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(job));

  ChooseParameters("jobwatch-refused", 1);
  ASSERT_EQ(0, jobparams_test::Run({"cancel", "-h", gCups->socketPath(), std::to_string(job)}));
  ASSERT_EQ(chroma_test::kJobCanceled, gCups->jobState(job));
  const std::string byServer = refused + "The print server refused the job parameters";
  ASSERT_TRUE(Desk::Press({"alt+p"}, [&] { return log().find(byServer) != std::string::npos; })) << log();
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(job) + " is no longer held")) << log();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-refused-by-server").c_str());
  EXPECT_EQ(chroma_test::kJobCanceled, gCups->jobState(job));
  EXPECT_EQ("", gCups->jobAttributes(job)[kPMExternalParamsKey]);
}

// Another real user's held job on the pane's queue is never touched: no
// window, no attributes, still held after the watcher has dealt with a job
// of its own user that came later.
TEST_F(JobWatchTest, AnotherUsersJobIsLeftAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "making another Unix user needs root";
  const std::string other = "cjw" + std::to_string(getpid() % 100000);
  // useradd and userdel refuse while another program holds the user
  // database's lock (tests that make users run side by side): try again.
  auto untilDone = [](const std::vector<std::string> &argv) {
    int status = 1;
    for (int attempt = 0; attempt < 100 && (status = jobparams_test::Run(argv)) != 0; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return status;
  };
  ASSERT_EQ(0, untilDone({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", other}));
  struct Remove {
    std::function<int(const std::vector<std::string> &)> untilDone;
    std::string user;
    ~Remove() { untilDone({"userdel", user}); }
  } remove{untilDone, other};
  ASSERT_TRUE(startWatcher()) << log();
  std::string out;
  ASSERT_EQ(0, jobparams_test::Run({"runuser", "-u", other, "--", "lp", "-h", gCups->socketPath(), "-d", kPaneQueue,
                                    gPdf},
                                   &out));
  int theirs = std::atoi(out.c_str() + out.find('-') + 1);
  ASSERT_GT(theirs, 0) << out;
  int mine = Lp(kPaneQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(mine) + " shown")) << log();
  ASSERT_TRUE(Desk::Press({"alt+c"}, [&] { return log().find("job " + std::to_string(mine) + " cancelled") != std::string::npos; }))
      << log();
  EXPECT_EQ(chroma_test::kJobHeld, gCups->jobState(theirs));
  EXPECT_EQ("", gCups->jobAttributes(theirs)[kPMExternalParamsKey]);
  EXPECT_EQ(std::string::npos, log().find("job " + std::to_string(theirs) + " shown")) << log();
  jobparams_test::Run({"cancel", "-h", gCups->socketPath(), std::to_string(theirs)});
}

// A document printed by LibreOffice Writer (Debian's, headless, with a
// profile of its own): its own print path submits straight to the queue,
// which holds the job; the watcher asks for the parameters and the job
// prints with them.
TEST_F(JobWatchTest, LibreOfficeWriterDocument) {
  const std::string odt = home_ + "/letter.odt";
  // A small OpenDocument text: the mimetype first and stored, then the content.
  ASSERT_EQ(0, jobparams_test::Run({"python3", "-c",
                                    "import sys, zipfile\n"
                                    "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                    "z.writestr('mimetype', 'application/vnd.oasis.opendocument.text', "
                                    "compress_type=zipfile.ZIP_STORED)\n"
                                    "z.writestr('META-INF/manifest.xml', '<?xml version=\"1.0\"?><manifest:manifest "
                                    "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
                                    "manifest:version=\"1.2\"><manifest:file-entry manifest:full-path=\"/\" "
                                    "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
                                    "<manifest:file-entry manifest:full-path=\"content.xml\" "
                                    "manifest:media-type=\"text/xml\"/></manifest:manifest>')\n"
                                    "z.writestr('content.xml', '<?xml version=\"1.0\"?><office:document-content "
                                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                                    "office:version=\"1.2\"><office:body><office:text><text:p>A letter printed "
                                    "from LibreOffice Writer.</text:p></office:text></office:body>"
                                    "</office:document-content>')\n"
                                    "z.close()\n",
                                    odt}));
  ASSERT_TRUE(startWatcher()) << log();
  Program office(home_ + "/soffice.log", env_);
  ASSERT_TRUE(office.start({SOFFICE_PATH, "-env:UserInstallation=file://" + home_ + "/libreoffice", "--headless",
                            "--norestore", "--pt", kPaneQueue, odt}));
  ASSERT_TRUE(watcher_->waitForLog(" shown (", 180)) << log() << office.log();
  std::string text = log();
  size_t at = text.find(" shown (");
  int job = std::atoi(text.c_str() + text.rfind("chroma-jobwatch: job ", at) + 21);
  ASSERT_GT(job, 0) << text;
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-libreoffice").c_str());
  ChooseParameters("jobwatch-libreoffice", 1);
  PrintAndCheck(job);
  office.stop();
}

// A text printed from a GTK 4 application's print dialog (GTK 4 loads no
// GTK 3 module, so its dialog has no pane): gtk4-print-editor from
// Debian's examples, its print command (Ctrl+P), the pane's queue chosen in
// GTK's dialog and Print pressed there; the queue holds the job and the
// watcher asks for the parameters.
TEST_F(JobWatchTest, Gtk4PrintDialogDocument) {
  const std::string note = home_ + "/note.txt";
  ASSERT_EQ(0, WriteFile(note, "A note printed from a GTK 4 application.\n"));
  ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-d", kPaneQueue}));
  ASSERT_TRUE(startWatcher()) << log();
  std::vector<std::string> env = env_;
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + gBus->address());
  env.push_back("GTK_A11Y=none");
  env.push_back("GSK_RENDERER=cairo");
  Program editor(home_ + "/editor.log", env);
  ASSERT_TRUE(editor.start({GTK4_PRINT_EDITOR_PATH, note}));
  std::string window;
  ASSERT_TRUE(WaitFor([&] { return !(window = Desk::Window("note.txt")).empty(); }, 60)) << editor.log();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-gtk4-editor").c_str());
  std::string dialog;
  for (int attempt = 0; attempt < 5 && dialog.empty(); ++attempt) {
    Desk::Activate(window);
    // Its File menu (a pop-up), then the menu's Print: the item has no key
    // of its own, it is the seventh.
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "F10"});
    if (!Desk::WaitForPopups(1)) continue;
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    if (!WaitFor([&] { return !(dialog = Desk::Window("^Print$")).empty(); }, 10)) chroma_test::Desktop().xdotool({"key", "Escape"});
  }
  ASSERT_FALSE(dialog.empty()) << editor.log() << editor.running();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-gtk4-dialog").c_str());
  // The scheduler's default queue is selected: Print, once the dialog has
  // read the printer and takes it.
  for (int attempt = 0; attempt < 10 && log().find(" on Chroma held") == std::string::npos; ++attempt) {
    if ((dialog = Desk::Window("^Print$")).empty()) break;
    Desk::Activate(dialog);
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "alt+p"});
    WaitFor([&] { return log().find(" on Chroma held") != std::string::npos; }, 5);
  }
  ASSERT_TRUE(watcher_->waitForLog(" shown (")) << log() << editor.log();
  std::string text = log();
  size_t at = text.find(" shown (");
  int job = std::atoi(text.c_str() + text.rfind("chroma-jobwatch: job ", at) + 21);
  ASSERT_GT(job, 0) << text;
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-gtk4").c_str());
  ChooseParameters("jobwatch-gtk4", 1);
  PrintAndCheck(job);
  editor.stop();
}

// A GTK 3 application's print preview without the GTK module: Geany's
// print dialog, its Preview, and the previewer's own Print (another
// process, from the print settings GTK handed it). The job reaches the
// queue without parameters; the queue holds it and the watcher asks.
TEST_F(JobWatchTest, Gtk3PrintPreviewDocument) {
  const std::string note = home_ + "/preview.txt";
  ASSERT_EQ(0, WriteFile(note, "A note previewed and printed from Geany.\n"));
  ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", gCups->socketPath(), "-d", kPaneQueue}));
  ASSERT_TRUE(startWatcher()) << log();
  std::vector<std::string> env = env_;
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + gBus->address());
  Program geany(home_ + "/geany.log", env);
  ASSERT_TRUE(geany.start({GEANY_PATH, "--new-instance", "--no-plugins", note}));
  std::string editor;
  ASSERT_TRUE(WaitFor([&] { return !(editor = Desk::Window("preview.txt")).empty(); }, 60)) << geany.log();
  std::string dialog;
  for (int attempt = 0; attempt < 5 && dialog.empty(); ++attempt) {
    Desk::Activate(editor);
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "ctrl+p"});
    WaitFor([&] { return !(dialog = Desk::Window("^Print$")).empty(); }, 10);
  }
  ASSERT_FALSE(dialog.empty()) << geany.log();
  std::string previewer;
  for (int attempt = 0; attempt < 5 && previewer.empty(); ++attempt) {
    if (!(dialog = Desk::Window("^Print$")).empty()) {
      Desk::Activate(dialog);
      chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "alt+v"});
    }
    WaitFor([&] { return !(previewer = Desk::Window("geany job")).empty(); }, 20);
  }
  ASSERT_FALSE(previewer.empty()) << geany.log();
  std::printf("screenshot: %s\n", Desk::Screenshot("jobwatch-gtk3-preview").c_str());
  for (int attempt = 0; attempt < 5 && log().find(" on Chroma held") == std::string::npos; ++attempt) {
    Desk::Activate(previewer);
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "ctrl+p"});
    WaitFor([&] { return log().find(" on Chroma held") != std::string::npos; }, 10);
  }
  ASSERT_TRUE(watcher_->waitForLog(" shown (")) << log() << geany.log();
  std::string text = log();
  size_t at = text.find(" shown (");
  int job = std::atoi(text.c_str() + text.rfind("chroma-jobwatch: job ", at) + 21);
  ASSERT_GT(job, 0) << text;
  ChooseParameters("jobwatch-gtk3-preview", 1);
  PrintAndCheck(job);
  geany.stop();
}

// chroma-print submits a job with the pane's parameters with
// job-hold-until=no-hold: on a queue that holds new jobs it prints at once,
// with no watcher running.
TEST_F(JobWatchTest, PrintDialogJobsNeverWait) {
  Program print(home_ + "/chroma-print.log", env_);
  ASSERT_TRUE(print.start({CHROMA_PRINT_PATH, "--root", gRoot->path(), "--printer", kPaneQueue, gPdf}));
  std::string dialog;
  ASSERT_TRUE(WaitFor([&] { return !(dialog = Desk::Window("^Print$")).empty(); }, 60)) << print.log();
  // General, Page Setup, then the pane's tab; its button; the answer.
  for (int attempt = 0; attempt < 5 && print.log().find("PDECB_Open (0)") == std::string::npos; ++attempt) {
    Desk::Activate(dialog);
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "ctrl+Page_Down", "ctrl+Page_Down"});
    print.waitForLog("PDECB_Open (0)", 5);
  }
  ASSERT_NE(std::string::npos, print.log().find("PDECB_Open (0)")) << print.log();
  chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "Tab", "space"});
  ASSERT_TRUE(jobparams_test::AnswerWindow({{"key", "alt+o"}}, "jobwatch-chroma-print-job-parameters")) << print.log();
  for (int attempt = 0; attempt < 5 && print.log().find("request id is") == std::string::npos; ++attempt) {
    if ((dialog = Desk::Window("^Print$")).empty()) break;
    Desk::Activate(dialog);
    chroma_test::Desktop().xdotool({"key", "--clearmodifiers", "alt+p"});
    print.waitForLog("request id is", 10);
  }
  ASSERT_TRUE(print.waitForLog("chroma-print: request id is Chroma-")) << print.log();
  std::string text = print.log();
  int job = std::atoi(text.c_str() + text.find("request id is Chroma-") + 21);
  ASSERT_GT(job, 0) << text;
  int state = 0;
  std::string error;
  ASSERT_EQ(0, gCups->waitForJob(job, 120, &state, &error)) << error;
  ASSERT_EQ(chroma_test::kJobCompleted, state) << gCups->errorLog();
  EXPECT_EQ("no-hold", gCups->jobAttributes(job)["job-hold-until"]);
  ExpectSpooledDocument(kPaneQueue, DocumentOfJob(job, false));
}

// Cancel Job while the job-parameters window is open: the job is
// cancelled, the pane let go (its connection thread ends by itself), and
// the next held job is asked for as usual.
TEST_F(JobWatchTest, CancelJobDuringAnExchange) {
  ASSERT_TRUE(startWatcher()) << log();
  int first = Lp(kPaneQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(first) + " shown")) << log();
  ASSERT_TRUE(Desk::Press({"shift+Tab", "shift+Tab", "shift+Tab", "space"},
                          [&] { return log().find("chroma-jobwatch: exchange running") != std::string::npos; }))
      << log();
  ASSERT_FALSE(chroma_test::Desktop().waitForWindow("Job Parameters").empty()) << log();
  const std::string cancelled = "job " + std::to_string(first) + " cancelled";
  ASSERT_TRUE(Desk::Press({"alt+c"}, [&] { return log().find(cancelled) != std::string::npos; })) << log();
  ASSERT_TRUE(watcher_->waitForLog("PDEConnectionThread. cleanThread")) << log();
  EXPECT_EQ(chroma_test::kJobCanceled, gCups->jobState(first));
  // The application lets its window go: nobody is there to answer.
  EXPECT_TRUE(chroma_test::Desktop().waitForNoWindow("Job Parameters")) << log();

  int second = Lp(kPaneQueue, gPdf);
  ASSERT_TRUE(watcher_->waitForLog("job " + std::to_string(second) + " shown")) << log();
  ChooseParameters("jobwatch-after-cancel", 1);
  PrintAndCheck(second);
  EXPECT_TRUE(watcher_->running());
}

}  // namespace
