// The GTK module's test desktop (see ModuleTestbed.h).
#include "ModuleTestbed.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "JobParamsBundle.h"
#include "support/Desktop.h"

namespace gtkmodule_test {

using chroma_test::ReadFile;
using chroma_test::WriteFile;
using jobparams_test::Run;

// Builds a scratch installation tree and a private CUPS server once for the suite, then starts
// print applications that load the GTK module from that tree and works their dialogs with key
// presses. SetUpTestSuite fills the file-level pointers and names that the other methods read, so
// it has to run before SetUp composes the applications' environment. Steps are synchronised
// through the applications' logs: keys are sent, then a log line is awaited. A printed job is
// checked twice, in its CUPS attributes and in the bytes that arrived at the queue's output.
const char kPaneQueue[] = "Chroma";
const char kPlainQueue[] = "Plain";
const char kModuleNote[] = "Proof from the module";
const bool kSanitized = CHROMA_SANITIZED;

namespace {

// The attribute under this key does not hold the document; its value is the stem from which the
// names of the block attributes are formed.
const char kExtParamsKey[] = "com.quon.print.PrintSettingsTicket.JTExtParams";

// The initialiser is here for its side effect: it registers the desktop before the tests run.
const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();
// Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite, and left null when
// CUPS is unavailable.
chroma_test::CupsServer *gCups = nullptr;
chroma_test::ScratchDir *gRoot = nullptr;
std::string gJobBundle;
std::string gPlugin;


}  // namespace

bool WaitFor(const std::function<bool()> &condition, double seconds) {
  // WaitUntil gets whole milliseconds, so 0.25 becomes 250 and anything finer is cut off.
  return chroma_test::WaitUntil(condition, static_cast<int>(seconds * 1000));
}

std::string Xdotool(const std::vector<std::string> &args) { return chroma_test::Desktop().xdotool(args); }

// The anchors keep out windows whose title merely contains the word.
std::string PrintDialogWindow() { return chroma_test::Desktop().find("^Print$"); }
std::string JobWindow() { return chroma_test::Desktop().find("Job Parameters"); }

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // three times in "aaaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::string Tail(const std::string &log) { return log.size() > 4000 ? log.substr(log.size() - 4000) : log; }

std::string Screenshot(const std::string &name) {
  std::string path = chroma_test::ScreenshotPath(name);
  chroma_test::Desktop().screenshot(path);
  return path;
}

// Gives one pair per dialog closing, in log order: the count at closing, then the count at
// opening. "120 live objects (118 when it opened)" yields (120, 118); a line cut off before its
// second number is dropped.
std::vector<std::pair<long, long>> LiveObjects(const std::string &log) {
  std::vector<std::pair<long, long>> out;
  const std::string line = "print dialog closed: ";
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
    long now = 0, then = 0;
    if (std::sscanf(log.c_str() + at, "print dialog closed: %ld live objects (%ld when it opened)", &now, &then) == 2)
      out.emplace_back(now, then);
  }
  return out;
}


bool PrintApp::start(const std::vector<std::string> &args) {
  // The program comes first because it is the argument vector's element zero.
  std::vector<std::string> argv = {program_};
  argv.insert(argv.end(), args.begin(), args.end());
  return BackgroundProcess::start(argv);
}

void ModuleTest::SetUpTestSuite() {
  // Returning here leaves the pointers null; SetUp repeats the same query and skips each test
  // before it would use them.
  if (!chroma_test::CupsServer::Unavailable().empty()) return;

  // The installed tree: the plug-in with its configuration naming the
  // queue, the job-parameters application beside it, and the module. The
  // plug-in is named for this test (its name names the application's
  // instance marker, which is one per machine).
  gRoot = new chroma_test::ScratchDir("gtkmodule", 0755);
  // With the process id in the name, test runs going on at the same time do not share an instance
  // marker.
  gPlugin = "ChromaGtk" + std::to_string(getpid());
  const std::string printers = gRoot->path() + "/Library/Printers";
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", printers + "/JA", gRoot->path() + "/lib/gtk-3.0/modules"}));
  ASSERT_FALSE(jobparams_test::CopyPlugIn(STAGED_PLUGIN, printers + "/PDEs", gPlugin,
                                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                          "<key>Chroma</key><dict><key>EnhancedUI</key><true/>"
                                          "<key>ServerHostname</key><string>printserver.example</string></dict>\n"
                                          "</dict>\n</plist>\n")
                   .empty());
  // The application is given the same name as the plug-in, which ties the two copies together.
  gJobBundle = jobparams_test::CopyApplication(printers + "/JA", gPlugin);
  ASSERT_FALSE(gJobBundle.empty());
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", gRoot->path() + "/lib/chromapane-gtk"}));
  // The applications' own runtime folder (the module's hand-over file).
  ASSERT_EQ(0, mkdir(gRoot->file("runtime").c_str(), 0700));
  // Their temporary files (GTK's print preview leaves its settings file)
  // go with the tree.
  ASSERT_EQ(0, mkdir(gRoot->file("tmp").c_str(), 0700));
  ASSERT_EQ(0, jobparams_test::Run({"/bin/cp", GTKMODULE_PATH, gRoot->path() + "/lib/gtk-3.0/modules/"}));
  ASSERT_EQ(0, jobparams_test::Run({"/bin/cp", GTKMODULE_PANE_PATH, gRoot->path() + "/lib/chromapane-gtk/"}));

  // The queues: one whose PPD names the extension, one whose PPD does not.
  gCups = new chroma_test::CupsServer();
  std::string error, ppd;
  ASSERT_EQ(0, gCups->start(&error)) << error;
  ASSERT_EQ(0, gCups->installFilter(PARAMSPLICE_PATH, "paramsplice", &error)) << error;
  ASSERT_EQ(0, ReadFile(SAMPLE_PPD_PATH, &ppd));
  const std::string extension = "/Library/Printers/PDEs/Chromapane.plugin";
  size_t named = ppd.find(extension);
  ASSERT_NE(std::string::npos, named);
  // The replacement works on a temporary copy, so ppd still holds the sample text when the plain
  // queue's variant is cut from it below.
  ASSERT_EQ(0, WriteFile(gRoot->file("pane.ppd"), std::string(ppd).replace(named, extension.size(),
                                                                          "/Library/Printers/PDEs/" + gPlugin + ".plugin")));
  ASSERT_EQ(0, gCups->addQueue(kPaneQueue, gRoot->file("pane.ppd"), &error)) << error;
  size_t line = ppd.find("*APDialogExtension:");
  ASSERT_NE(std::string::npos, line);
  // Removes the whole line with its newline: from 100 with the newline at 140, 41 characters go.
  ppd.erase(line, ppd.find('\n', line) + 1 - line);
  ASSERT_EQ(0, WriteFile(gRoot->file("plain.ppd"), ppd));
  ASSERT_EQ(0, gCups->addQueue(kPlainQueue, gRoot->file("plain.ppd"), &error)) << error;
  // Directs this thread's own CUPS calls, such as the one in NewestJob, to the test server; the
  // applications learn of it through CUPS_SERVER.
  cupsSetServer(gCups->socketPath().c_str());
}

void ModuleTest::TearDownTestSuite() {
  // Processes started from the tree are stopped before the tree is deleted.
  if (!gJobBundle.empty()) jobparams_test::StopProcessesOf(gJobBundle);
  delete gCups;
  delete gRoot;
}

std::string ModuleTest::TreeFile(const std::string &name) { return gRoot->file(name); }
std::string ModuleTest::TreeRoot() { return gRoot->path(); }
chroma_test::CupsServer *ModuleTest::Cups() { return gCups; }

void ModuleTest::SetUp() {
  std::string why = chroma_test::CupsServer::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // Catches a suite setup that failed before it created the server.
  ASSERT_NE(nullptr, gCups);
  // GTK_PATH lets GTK find, inside the tree, the module that GTK_MODULES names.
  env_ = {"GTK_PATH=" + gRoot->path() + "/lib/gtk-3.0", "GTK_MODULES=chromapane-gtk",
          "CUPS_SERVER=" + gCups->socketPath(), "NO_AT_BRIDGE=1", "GTK_THEME=Adwaita",
          "XDG_RUNTIME_DIR=" + gRoot->file("runtime"), "TMPDIR=" + gRoot->file("tmp"),
          // Under the sanitizers: whole allocation stacks, so that the leak
          // checker tells GTK's own caches (suppressed) from ours.
          "ASAN_OPTIONS=fast_unwind_on_malloc=0"};
}
void ModuleTest::TearDown() { jobparams_test::StopProcessesOf(gJobBundle); }

std::unique_ptr<PrintApp> ModuleTest::App(const std::string &name) {
  return std::unique_ptr<PrintApp>(new PrintApp(gRoot->file(name + ".log"), env_));
}

// The print dialog up, focus in it.
std::string ModuleTest::ActivatePrintDialog() {
  std::string dialog;
  // Each poll stores what it found, so dialog holds the window once the wait succeeds.
  if (!WaitFor([&] { return !(dialog = PrintDialogWindow()).empty(); }, 60)) return "";
  chroma_test::Desktop().activate(dialog, 10000);
  return dialog;
}

// From the printer list to the pane's tab (General, Page Setup, the pane).
bool ModuleTest::ShowPaneTab(PrintApp *app) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (ActivatePrintDialog().empty()) return false;
    Xdotool({"key", "ctrl+Page_Down", "ctrl+Page_Down"});
    // Key presses report nothing back, so the pane's log line decides; without it the dialog is
    // focused again and the keys are resent, five times at most.
    if (app->waitForLog("PDECB_Open (0)", 5)) return true;
  }
  return false;
}

// The newest job of the queue, or 0.
int ModuleTest::NewestJob(const char *queue) {
  cups_job_t *jobs = nullptr;
  // Asks for all users' jobs, finished ones included, so a job that completes quickly is still
  // seen. A failed query returns a negative count and the result stays 0.
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < n; ++i) newest = std::max(newest, jobs[i].id);
  cupsFreeJobs(n, jobs);
  return newest;
}

void ModuleTest::Exchange(PrintApp *app, const std::string &shots, const std::string &copies) {
  ASSERT_TRUE(ShowPaneTab(app)) << app->log();
  Screenshot(shots + "-pane-tab");
  // The pane's button takes the focus and is pressed.
  Xdotool({"key", "Tab", "space"});
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: exchange running", 60)) << app->log();
  ASSERT_TRUE(app->waitForLog("<PARAM NAME=\"dmCopies\" IT=\"I32\">" + copies + "</PARAM>", 60)) << app->log();
  // The job note is what a person edits there; the dialog's copies are
  // shown, not offered.
  ASSERT_TRUE(jobparams_test::AnswerWindow(jobparams_test::NoteAndOk(kModuleNote), shots + "-job-parameters"))
      << app->log();
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: exchange ended", 60)) << app->log();
  // Focus returns to the print dialog, which the alt+p in ExchangeAndPrint depends on.
  ASSERT_FALSE(ActivatePrintDialog().empty());
}

void ModuleTest::ExchangeAndPrint(PrintApp *app, const std::string &shots, const std::string &copies) {
  // Taken before printing, so that the new job can be recognised by its higher number.
  int before = NewestJob(kPaneQueue);
  Exchange(app, shots, copies);
  // A failed ASSERT only leaves Exchange itself; without this check the job would be printed
  // regardless.
  if (::testing::Test::HasFatalFailure()) return;
  Xdotool({"key", "alt+p"});
  ASSERT_TRUE(app->waitForLog("job options for Chroma")) << app->log();
  ExpectJobWithTheParameters(app, before, copies);
}

void ModuleTest::ExpectJobWithTheParameters(PrintApp *app, int before, const std::string &copies) {
  int job = 0;
  ASSERT_TRUE(WaitFor([&] { return (job = NewestJob(kPaneQueue)) > before; }, 60)) << app->log();
  int state = 0;
  std::string error;
  ASSERT_EQ(0, gCups->waitForJob(job, 120, &state, &error)) << error;
  ASSERT_EQ(chroma_test::kJobCompleted, state) << gCups->errorLog();

  // What the job's options carry: the document in hexadecimal blocks.
  auto attributes = gCups->jobAttributes(job);
  std::string all;
  // Values are cut to 80 characters to keep the hexadecimal blocks from flooding failure messages.
  for (const auto &a : attributes) all += a.first + "=" + a.second.substr(0, 80) + "\n";
  // (A job that names no copies has one.)
  EXPECT_EQ(copies, attributes["copies"].empty() ? "1" : attributes["copies"]) << all;
  std::string name = attributes[kExtParamsKey];
  ASSERT_FALSE(name.empty()) << all;
  // With the stem "X" the count is in "XBlockCount..n." and the first block in "X_0..D.". A
  // missing count reads as 0 and fails the next check.
  int blocks = std::atoi(attributes[name + "BlockCount..n."].c_str());
  ASSERT_GT(blocks, 0);
  std::string document;
  for (int i = 0; i < blocks; ++i) {
    const std::string &hex = attributes[name + "_" + std::to_string(i) + "..D."];
    // Two digits make one byte: "4E6F" becomes "No".
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
      document += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
  }
  ASSERT_FALSE(document.empty());
  EXPECT_EQ(kModuleNote, jobparams_test::NoteInDocument(document))
      << "the note answered in the job-parameters window is in the job";

  // What the printer received (the newest job last): the same bytes in
  // the data section, before the end of the setup.
  std::string spooled;
  ASSERT_EQ(0, ReadFile(gCups->outputPath(kPaneQueue), &spooled));
  const std::string begin = "%BeginKivJTData: ";
  size_t at = spooled.rfind(begin);
  ASSERT_NE(std::string::npos, at) << spooled.substr(0, 2000);
  size_t count = std::strtoul(spooled.c_str() + at + begin.size(), nullptr, 10);
  // The data follows a line end and the UTF-16 little-endian byte order mark. Skipping these four
  // bytes leaves the mark out of the comparison: a match at 1000 puts the data at 1004.
  size_t start = spooled.find("\r\n\xff\xfe", at);
  ASSERT_NE(std::string::npos, start);
  start += 4;
  EXPECT_EQ(document.size(), count);
  EXPECT_EQ(document, spooled.substr(start, count));
  // Searching from the end of the data keeps the data itself from supplying the match.
  EXPECT_NE(std::string::npos, spooled.find("%%EndSetup", start + count));
}



}  // namespace gtkmodule_test
