// The GTK module in Debian's browsers, each run in a session of its own
// (tests/Isolated.sh: private /tmp, /dev/shm and network) on the module's
// test desktop: Firefox ESR's system print dialog and Chromium's, whose job
// is sent by a print-backend process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <PrintCoreHost/PMJobOptionNames.h>

#include "JobParamsBundle.h"
#include "ModuleTestbed.h"
#include "support/Desktop.h"

namespace {

using namespace gtkmodule_test;
using chroma_test::ReadFile;
using chroma_test::WriteFile;

const char kPageTitle[] = "Chroma page";

class BrowserTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A module built with the sanitizers would need their runtimes
    // preloaded into Debian's browsers, which do not start that way: the
    // sanitizer build covers the module with the test application.
    if (kSanitized) GTEST_SKIP() << "the browsers do not run with a module built with the sanitizers";
    home_ = TreeFile(std::string("home-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", home_ + "/profile"}));
    ASSERT_EQ(0, WriteFile(home_ + "/page.html",
                           std::string("<html><head><title>") + kPageTitle +
                               "</title></head><body><h1>A page printed from a browser</h1></body></html>\n"));
    ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", Cups()->socketPath(), "-d", kPaneQueue}));
    env_.push_back("HOME=" + home_);
    env_.push_back("XDG_CONFIG_HOME=" + home_ + "/.config");
    env_.push_back("XDG_CACHE_HOME=" + home_ + "/.cache");
  }

  // The browser started on the page; its window up.
  // Chromium with a profile of the test's own, quiet (no first-run pages,
  // no network of its own, no keyring), and these arguments too.
  std::unique_ptr<PrintApp> Chromium(std::vector<std::string> args) {
    const std::vector<std::string> quiet = {"--user-data-dir=" + home_ + "/profile", "--no-first-run",
                                            "--disable-background-networking", "--disable-component-update",
                                            "--disable-sync", "--no-default-browser-check", "--password-store=basic"};
    args.insert(args.begin(), quiet.begin(), quiet.end());
    if (geteuid() == 0) args.push_back("--no-sandbox");  // its sandbox refuses root
    return Browser(CHROMIUM_PATH, args);
  }
  std::unique_ptr<PrintApp> Browser(const std::string &program, const std::vector<std::string> &args) {
    std::unique_ptr<PrintApp> browser(new PrintApp(home_ + "/browser.log", env_, program));
    browser->ownGroup();
    std::vector<std::string> all = args;
    all.push_back("file://" + home_ + "/page.html");
    EXPECT_TRUE(browser->start(all));
    EXPECT_TRUE(WaitFor([&] { return !(window_ = Xdotool({"search", "--onlyvisible", "--name", kPageTitle})).empty(); },
                        120))
        << Tail(browser->log());
    return browser;
  }

  // The browser's window active, the keys that open its print dialog, until
  // the dialog is there with the pane's printer.
  void OpenPrintDialog(PrintApp *browser, const std::string &keys, size_t dialogsBefore) {
    for (int attempt = 0; attempt < 5 && PrintDialogWindow().empty(); ++attempt) {
      Xdotool({"windowactivate", "--sync", window_});
      Xdotool({"key", keys});
      WaitFor([] { return !PrintDialogWindow().empty(); }, 20);
    }
    ASSERT_TRUE(WaitFor([&] { return Count(browser->log(), "chromapane-gtk: printer Chroma: pane") > dialogsBefore; },
                        60))
        << Screenshot("gtkmodule-browser-no-dialog") << "\n"
        << Tail(browser->log());
  }

  // The job watcher of the same user, without the module.
  std::unique_ptr<PrintApp> Watcher() {
    std::vector<std::string> env;
    for (const std::string &e : env_)
      if (e.compare(0, 12, "GTK_MODULES=") != 0 && e.compare(0, 13, "GTK3_MODULES=") != 0) env.push_back(e);
    std::unique_ptr<PrintApp> watcher(new PrintApp(home_ + "/jobwatch.log", env, JOBWATCH_PATH));
    EXPECT_TRUE(watcher->start({"--root", TreeRoot()}));
    EXPECT_TRUE(watcher->waitForLog("chroma-jobwatch: watching the held jobs of")) << watcher->log();
    return watcher;
  }

  // The watcher's window for the held job: the pane's button, the
  // exchange, Print; the job prints with the parameters, byte for byte.
  void PrintFromTheWatcher(PrintApp *watcher, int job, int before, const std::string &shots) {
    ASSERT_TRUE(watcher->waitForLog("chroma-jobwatch: job " + std::to_string(job) + " shown", 120)) << watcher->log();
    std::string held;
    ASSERT_TRUE(WaitFor([&] { return !(held = chroma_test::Desktop().find("^Held Print Job$")).empty(); }, 60));
    std::printf("screenshot: %s\n", Screenshot(shots).c_str());
    auto press = [&](const std::vector<std::string> &keys, const std::string &told) {
      for (int attempt = 0; attempt < 5 && watcher->log().find(told) == std::string::npos; ++attempt) {
        chroma_test::Desktop().activate(held, 25000);
        std::vector<std::string> all = {"key", "--clearmodifiers"};
        all.insert(all.end(), keys.begin(), keys.end());
        Xdotool(all);
        watcher->waitForLog(told, 10);
      }
      return watcher->log().find(told) != std::string::npos;
    };
    // The pane's button comes before the window's buttons in the focus chain.
    ASSERT_TRUE(press({"shift+Tab", "shift+Tab", "shift+Tab", "space"}, "chroma-jobwatch: exchange running"))
        << watcher->log();
    ASSERT_TRUE(watcher->waitForLog("<PARAM NAME=\"dmCopies\" IT=\"I32\">1</PARAM>")) << watcher->log();
    ASSERT_TRUE(jobparams_test::AnswerWindow(jobparams_test::NoteAndOk(kModuleNote), shots + "-job-parameters"))
        << watcher->log();
    ASSERT_TRUE(watcher->waitForLog("chroma-jobwatch: exchange ended")) << watcher->log();
    ASSERT_TRUE(press({"alt+p"}, "chroma-jobwatch: job " + std::to_string(job) + " released with its parameters"))
        << watcher->log();
    ExpectJobWithTheParameters(watcher, before, "1");
    EXPECT_EQ(kPMAnsweredWith, Cups()->jobAttributes(job)[kPMParametersAnsweredOption]);
  }

  std::string home_;
  std::string window_;
};

// The print.printer_<queue>.print_paper_id Firefox keeps in the profile's
// preferences ("" when it has none yet).
std::string FirefoxPaper(const std::string &profile) {
  std::string prefs;
  ReadFile(profile + "/prefs.js", &prefs);
  const std::string key = std::string("\"print.printer_") + kPaneQueue + ".print_paper_id\", \"";
  size_t at = prefs.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return prefs.substr(at, prefs.find('"', at) - at);
}

// Firefox ESR with its system print dialog (Ctrl+P opens GTK's dialog
// straight away): two dialogs, each with an exchange and Print, each job
// with the parameters; the dialog's paper, which Firefox keeps per printer,
// stays the paper it was through both (GTK's own name, no PPD name).
TEST_F(BrowserTest, FirefoxSystemDialogPrintsWithTheParameters) {
  const std::string profile = home_ + "/profile";
  ASSERT_EQ(0, WriteFile(profile + "/user.js",
                         "user_pref(\"print.prefer_system_dialog\", true);\n"
                         "user_pref(\"print.always_print_silent\", false);\n"
                         "user_pref(\"print.show_print_progress\", false);\n"
                         "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                         "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                         "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                         "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                         "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                         "user_pref(\"app.update.auto\", false);\n"));
  env_.push_back("MOZ_CRASHREPORTER_DISABLE=1");
  auto firefox = Browser(FIREFOX_PATH, {"--no-remote", "--new-instance", "--profile", profile});
  ASSERT_FALSE(window_.empty());
  std::string paper;
  for (int dialog = 1; dialog <= 2; ++dialog) {
    SCOPED_TRACE("dialog " + std::to_string(dialog));
    OpenPrintDialog(firefox.get(), "ctrl+p", dialog - 1);
    if (HasFatalFailure()) return;
    ExchangeAndPrint(firefox.get(), "gtkmodule-firefox-" + std::to_string(dialog), "1");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return !FirefoxPaper(profile).empty(); }, 60)) << "no paper kept";
    if (dialog == 1) paper = FirefoxPaper(profile);
    EXPECT_EQ(0u, paper.find("iso_")) << paper;
    EXPECT_EQ(paper, FirefoxPaper(profile));
  }
  firefox->stop();  // the preferences are written whole at the end
  EXPECT_EQ(paper, FirefoxPaper(profile));
  EXPECT_EQ(std::string::npos, firefox->log().find("Unknown paper size")) << Tail(firefox->log());
}

// Chromium's system print dialog (Ctrl+Shift+P), the module enabled through
// GTK3_MODULES (Chromium clears GTK_MODULES): with its default printing out
// of process, the job is sent by the print-backend process, which takes
// the options the dialog's OK left in the hand-over file.
TEST_F(BrowserTest, ChromiumSystemDialogPrintsWithTheParameters) {
  for (std::string &e : env_)
    if (e.compare(0, 12, "GTK_MODULES=") == 0) e = "GTK3_MODULES=chromapane-gtk";
  auto chromium = Chromium({});
  ASSERT_FALSE(window_.empty());
  OpenPrintDialog(chromium.get(), "ctrl+shift+p", 0);
  if (HasFatalFailure()) return;
  int before = NewestJob(kPaneQueue);
  Exchange(chromium.get(), "gtkmodule-chromium", "1");
  if (HasFatalFailure()) return;
  Xdotool({"key", "alt+p"});
  ASSERT_TRUE(chromium->waitForLog("job options for Chroma, left by the print dialog of process", 120))
      << Tail(chromium->log());
  ExpectJobWithTheParameters(chromium.get(), before, "1");
}

// The same with the hand-over folder not the user's alone (reachable by
// everyone), so that the dialog's options cannot reach the print-backend
// process: that process holds the job, marked with the reason, and says so;
// the job watcher finds it held, asks for the parameters in its window and
// prints it with them, byte for byte in the printer's output.
TEST_F(BrowserTest, ChromiumWithoutTheHandOverHoldsTheJobForTheWatcher) {
  // (short: the launcher keeps a socket in it)
  const std::string runtime = TreeFile("runtime-unusable");
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", "-m", "0700", runtime}));
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", "-m", "0777", runtime + "/chromapane-gtk"}));
  for (std::string &e : env_) {
    if (e.compare(0, 12, "GTK_MODULES=") == 0) e = "GTK3_MODULES=chromapane-gtk";
    if (e.compare(0, 16, "XDG_RUNTIME_DIR=") == 0) e = "XDG_RUNTIME_DIR=" + runtime;
  }
  auto watcher = Watcher();
  if (HasFailure()) return;

  auto chromium = Chromium({});
  ASSERT_FALSE(window_.empty());
  OpenPrintDialog(chromium.get(), "ctrl+shift+p", 0);
  if (HasFatalFailure()) return;
  const int before = NewestJob(kPaneQueue);
  Exchange(chromium.get(), "gtkmodule-chromium-unusable", "1");
  if (HasFatalFailure()) return;
  Xdotool({"key", "alt+p"});
  ASSERT_TRUE(chromium->waitForLog("chromapane-gtk: job held on Chroma: The job is held until its job parameters are chosen.", 120))
      << Tail(chromium->log());
  EXPECT_NE(std::string::npos, chromium->log().find("is not a folder of this user's alone")) << Tail(chromium->log());
  int job = 0;
  ASSERT_TRUE(WaitFor([&] { return (job = NewestJob(kPaneQueue)) > before; }, 60));
  auto attributes = Cups()->jobAttributes(job);
  EXPECT_EQ("indefinite", attributes["job-hold-until"]);
  EXPECT_EQ("", attributes[kPMExternalParamsKey]);
  EXPECT_NE(std::string::npos, attributes[kPMHeldForParametersOption].find("is not a folder of this user's alone"))
      << attributes[kPMHeldForParametersOption];

  PrintFromTheWatcher(watcher.get(), job, before, "jobwatch-held-by-the-module");
  EXPECT_EQ(0, watcher->stop()) << Tail(watcher->log());
}

// Chromium's own print preview, not GTK's dialog (--kiosk-printing
// presses its Print at once, to the system's default printer): its print
// backend sends the job straight to the scheduler, without parameters and
// without the module. The queue holds new jobs; the job watcher asks for
// the parameters and the job prints with them.
TEST_F(BrowserTest, ChromiumOwnPreviewJobIsTakenByTheWatcher) {
  ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", Cups()->socketPath(), "-p", kPaneQueue, "-o",
                                    "job-hold-until-default=indefinite"}));
  struct Restore {
    ~Restore() {
      jobparams_test::Run({"lpadmin", "-h", Cups()->socketPath(), "-p", kPaneQueue, "-o",
                           "job-hold-until-default=no-hold"});
    }
  } restore;
  std::vector<std::string> env;
  for (const std::string &e : env_)
    if (e.compare(0, 12, "GTK_MODULES=") != 0) env.push_back(e);
  env_ = env;
  auto watcher = Watcher();
  if (HasFailure()) return;
  auto chromium = Chromium({"--kiosk-printing"});
  ASSERT_FALSE(window_.empty());
  const int before = NewestJob(kPaneQueue);
  int job = 0;
  for (int attempt = 0; attempt < 5 && (job = NewestJob(kPaneQueue)) == before; ++attempt) {
    Xdotool({"windowactivate", "--sync", window_});
    Xdotool({"key", "ctrl+p"});
    WaitFor([&] { return NewestJob(kPaneQueue) > before; }, 20);
  }
  ASSERT_GT(job = NewestJob(kPaneQueue), before) << Screenshot("gtkmodule-chromium-own-preview") << "\n"
                                                  << Tail(chromium->log());
  EXPECT_EQ(std::string::npos, chromium->log().find("chromapane-gtk:")) << Tail(chromium->log());
  auto attributes = Cups()->jobAttributes(job);
  EXPECT_EQ("", attributes[kPMExternalParamsKey]);
  EXPECT_EQ("", attributes[kPMHeldForParametersOption]);
  PrintFromTheWatcher(watcher.get(), job, before, "jobwatch-chromium-own-preview");
  EXPECT_EQ(0, watcher->stop()) << Tail(watcher->log());
}

}  // namespace
