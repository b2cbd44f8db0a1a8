// The GTK module in an ordinary GTK application (tests/PrintApp.cpp) and in
// Debian's GTK applications, on the module's test desktop (ModuleTestbed.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "CupsSettings.h"
#include "JobParamsBundle.h"
#include "ModuleTestbed.h"
#include <PrintCoreHost/PMHostSession.h>
#include <PrintCoreHost/PMJobOptionNames.h>

namespace {

using namespace gtkmodule_test;
using chroma_test::WriteFile;

class GtkModuleTest : public ModuleTest {};

// The files a process has mapped, one path a line.
std::string MappedFiles(pid_t pid) {
  std::string maps;
  chroma_test::ReadFile("/proc/" + std::to_string(pid) + "/maps", &maps);
  return maps;
}

bool Maps(const std::string &maps, const std::string &file) { return maps.find("/" + file + "\n") != std::string::npos; }

// What an application that has shown no print dialog has loaded of the
// module: the module alone, none of the pane part, the layer or the plug-in.
void ExpectOnlyTheModule(pid_t pid) {
  std::string maps = MappedFiles(pid);
  EXPECT_TRUE(Maps(maps, "libchromapane-gtk.so")) << maps;
  for (const char *file : {"libchromapane-gtk-pane.so", "libchromaplatform.so", "libchromawindows.so"})
    EXPECT_FALSE(Maps(maps, file)) << file;
}

// What GTK's CUPS backend makes of a "cups-" print setting's value, in a
// real cupsd: values up to the IPP value length libcups writes (32767
// bytes) arrive intact, commas included; one byte more and the job does not
// reach the scheduler at all; "true" and "false" become Booleans. The
// module refuses what does not arrive intact.
TEST_F(GtkModuleTest, WhatGtkCarriesOfASettingValue) {
  enum Outcome { kIntact, kChanged, kNoJob };
  auto Long = [](size_t length) {
    std::string value(length, 'A');
    for (size_t i = 0; i < value.size(); i += 7) value[i] = "0123456789ABCDEF"[i % 16];
    return value;
  };
  struct Case {
    std::string value;
    Outcome outcome;
  } cases[] = {{Long(255), kIntact},  {Long(256), kIntact},   {Long(16000), kIntact}, {Long(32767), kIntact},
               {"x,y,z", kIntact},    {Long(32768), kNoJob},  {"TRUE", kChanged},    {"false", kChanged}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.size() > 20 ? std::to_string(c.value.size()) + " bytes" : c.value);
    int before = NewestJob(kPlainQueue);
    auto app = App("measure");
    ASSERT_TRUE(app->start({"--printer", kPlainQueue, "--no-dialog", "--setting", "cups-com.quon.test.Value=" + c.value}));
    ASSERT_TRUE(app->waitForLog("printapp: done")) << app->log();
    int job = NewestJob(kPlainQueue);
    if (c.outcome == kNoJob) {
      EXPECT_EQ(before, job) << "a job was made";
      EXPECT_NE(std::string::npos, app->log().find("printapp: run 1 error")) << app->log();
    } else {
      ASSERT_GT(job, before) << app->log();
      std::map<std::string, std::string> tags;
      std::string arrived = Cups()->jobAttributes(job, &tags)["com.quon.test.Value"];
      if (c.outcome == kIntact) {
        EXPECT_EQ(c.value, arrived);
        EXPECT_EQ("nameWithoutLanguage", tags["com.quon.test.Value"]);
      } else {
        // A Boolean: the filter gets "name" or "noname", not the text.
        EXPECT_EQ("boolean", tags["com.quon.test.Value"]);
      }
    }
    // What the module lets through is what arrives intact.
    std::string why;
    EXPECT_EQ(c.outcome == kIntact, CheckGtkCupsOptions({{"com.quon.test.Value", c.value}}, &why) == noErr) << why;
    EXPECT_EQ(0, app->stop()) << Tail(app->log());
  }
}

// The refusals name the option and the reason; the statuses are the
// printing system's.
TEST(GtkCupsOptions, RefusalsSayWhy) {
  struct Case {
    std::string value;
    OSStatus status;
    const char *reason;
  } cases[] = {{std::string(32767, 'F'), noErr, ""},
               {std::string(32768, 'F'), kPMJobOptionValueTooLong, "holds 32768 bytes"},
               {"True", kPMJobOptionUnrepresentable, "\"True\""},
               {"gtk-ignore-value", kPMJobOptionUnrepresentable, "does not send"},
               {"trueish", noErr, ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value.substr(0, 20));
    std::string why;
    EXPECT_EQ(c.status, CheckGtkCupsOptions({{"com.quon.ok", "1"}, {"com.quon.x_0..D.", c.value}}, &why));
    if (c.status != noErr) {
      EXPECT_NE(std::string::npos, why.find("\"com.quon.x_0..D.\"")) << why;
      EXPECT_NE(std::string::npos, why.find(c.reason)) << why;
    }
  }
}

// The tab for the queue whose PPD names the extension, and none for the
// other; Cancel leaves the application running, and each dialog's pane is
// released when it closes.
TEST_F(GtkModuleTest, TabOnlyForTheExtensionsQueue) {
  struct Case {
    const char *queue;
    bool pane;
  } cases[] = {{kPaneQueue, true}, {kPlainQueue, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.queue);
    auto app = App(std::string("tab-") + c.queue);
    ASSERT_TRUE(app->start({"--printer", c.queue}));
    const std::string told = std::string("chromapane-gtk: printer ") + c.queue + (c.pane ? ": pane" : ": no pane");
    ASSERT_TRUE(app->waitForLog(told)) << app->log();
    if (c.pane) {
      EXPECT_NE(std::string::npos, app->log().find("PDECB_Initialize (0)")) << app->log();
      ASSERT_TRUE(ShowPaneTab(app.get())) << app->log();
      std::string shot = Screenshot("gtkmodule-tab-shown");
      std::printf("screenshot: %s\n", shot.c_str());
    } else {
      EXPECT_EQ(std::string::npos, app->log().find("PDECB_Prologue")) << app->log();
    }
    ASSERT_FALSE(ActivatePrintDialog().empty());
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(app->waitForLog("printapp: run 1 cancel")) << app->log();
    ASSERT_TRUE(app->waitForLog("printapp: done")) << app->log();
    EXPECT_TRUE(app->running());
    std::string log = app->log();
    EXPECT_EQ(c.pane ? 1u : 0u, Count(log, "PDECB_Terminate (0)")) << log;
    EXPECT_EQ(0, app->stop()) << Tail(app->log());
  }
}

// An application that opens the dialog three times gets a fresh pane each
// time, and no dialog leaves objects behind.
TEST_F(GtkModuleTest, FreshPaneForEachDialog) {
  auto app = App("fresh");
  ASSERT_TRUE(app->start({"--printer", kPaneQueue, "--dialogs", "3"}));
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(WaitFor([&] { return Count(app->log(), "PDECB_Initialize (0)") == static_cast<size_t>(run); }, 60))
        << app->log();
    ASSERT_TRUE(ShowPaneTab(app.get())) << app->log();
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(app->waitForLog("printapp: run " + std::to_string(run) + " cancel")) << app->log();
  }
  ASSERT_TRUE(app->waitForLog("printapp: done")) << app->log();
  std::string log = app->log();
  EXPECT_EQ(3u, Count(log, "PDECB_Prologue ("));
  EXPECT_EQ(3u, Count(log, "PDECB_Terminate (0)"));
  // After the first dialog (which makes the layer's objects of the process)
  // each leaves the count where it found it.
  auto live = LiveObjects(log);
  ASSERT_EQ(3u, live.size()) << log;
  for (size_t i = 1; i < live.size(); ++i) {
    EXPECT_EQ(live[i].second, live[i].first) << log;
    EXPECT_EQ(live[0].first, live[i].first) << log;
  }
  EXPECT_EQ(0, app->stop()) << Tail(app->log());
}

// The application asks for 2 copies: the pane's request carries the
// dialog's copies. The person presses the pane's button, edits the
// job-parameters window and presses OK; Print sends a job with the dialog's
// copies whose spooled output holds the external-parameters document the
// job's options carry, byte for byte, after CUPS's PDF chain and paramsplice.
TEST_F(GtkModuleTest, ExchangeThenPrintCarriesTheParameters) {
  auto app = App("print");
  ASSERT_TRUE(app->start({"--printer", kPaneQueue, "--setting", "n-copies=2"}));
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: printer Chroma: pane")) << app->log();
  ExchangeAndPrint(app.get(), "gtkmodule", "2");
  if (HasFatalFailure()) return;
  EXPECT_TRUE(app->waitForLog("printapp: run 1 apply")) << app->log();
  EXPECT_TRUE(app->running());
  EXPECT_EQ(0, app->stop()) << Tail(app->log());
}

// The parameters a person accepted in the application's first dialog are
// offered to its second on the same printer: the pane asks the
// job-parameters application with FirstTimeCall FALSE and the group it
// returned, and the status line shows them before any press.
TEST_F(GtkModuleTest, SecondDialogStartsFromTheKeptParameters) {
  auto app = App("kept");
  ASSERT_TRUE(app->start({"--printer", kPaneQueue, "--dialogs", "2"}));
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: printer Chroma: pane")) << app->log();
  Exchange(app.get(), "kept-first", "1");
  if (HasFatalFailure()) return;
  const std::string first = app->log();
  ASSERT_NE(std::string::npos, first.find("<PARAM NAME=\"FirstTimeCall\" IT=\"BLN\">TRUE</PARAM>")) << first;
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(app->waitForLog("printapp: run 1 cancel")) << app->log();

  // The second dialog: its pane starts from what the first one accepted.
  ASSERT_TRUE(WaitFor([&] { return Count(app->log(), "PDECB_Initialize (0)") == 2u; }, 60)) << app->log();
  const size_t from = app->log().size();
  ASSERT_TRUE(ShowPaneTab(app.get())) << app->log();
  Screenshot("kept-second-dialog");
  Xdotool({"key", "Tab", "space"});
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: exchange running", 60)) << app->log();
  ASSERT_TRUE(WaitFor([&] { return app->log().find("</DATADOC>", from) != std::string::npos; }, 60)) << app->log();
  const std::string second = app->log().substr(from);
  const size_t request = second.find("PDE XML to send:");
  ASSERT_NE(std::string::npos, request) << second;
  const std::string sent = second.substr(request, second.find("</DATADOC>", request) - request);
  EXPECT_NE(std::string::npos, sent.find("<PARAM NAME=\"FirstTimeCall\" IT=\"BLN\">FALSE</PARAM>")) << sent;
  EXPECT_NE(std::string::npos, sent.find("ColorServerJob")) << sent;
  EXPECT_EQ(kModuleNote, jobparams_test::NoteInDocument(sent)) << sent;
  ASSERT_TRUE(jobparams_test::AnswerWindow({{"key", "Escape"}}, "kept-second-job-parameters")) << app->log();
  ASSERT_TRUE(WaitFor([&] { return app->log().find("chromapane-gtk: exchange ended", from) != std::string::npos; }, 60))
      << app->log();
  ASSERT_FALSE(ActivatePrintDialog().empty());
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(app->waitForLog("printapp: done")) << app->log();
  EXPECT_EQ(0, app->stop()) << Tail(app->log());
}

// The same in a real GTK application from Debian, the text editor
// Mousepad, printing a text file from its own print command (Ctrl+P) to the
// scheduler's default printer. Until then it has loaded the module alone.
TEST_F(GtkModuleTest, MousepadPrintsWithTheParameters) {
  const std::string home = TreeFile("home");
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", home}));
  ASSERT_EQ(0, WriteFile(home + "/note.txt", "A note printed from Mousepad.\n"));
  ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", Cups()->socketPath(), "-d", kPaneQueue}));
  env_.push_back("HOME=" + home);
  env_.push_back("XDG_CONFIG_HOME=" + home + "/.config");
  // A module built with the sanitizers would need their runtimes preloaded
  // into Debian's program, which then never shows its window: the
  // sanitizer build covers the module with the test application alone.
  if (kSanitized) GTEST_SKIP() << "Mousepad does not run with a module built with the sanitizers";
  PrintApp app(TreeFile("mousepad.log"), env_, MOUSEPAD_PATH);
  ASSERT_TRUE(app.start({home + "/note.txt"}));
  std::string editor;
  ASSERT_TRUE(WaitFor([&] { return !(editor = Xdotool({"search", "--onlyvisible", "--name", "note.txt"})).empty(); }, 60))
      << app.log();
  ExpectOnlyTheModule(app.pid());
  for (int attempt = 0; attempt < 5 && PrintDialogWindow().empty(); ++attempt) {
    Xdotool({"windowactivate", "--sync", editor});
    Xdotool({"key", "ctrl+p"});
    WaitFor([] { return !PrintDialogWindow().empty(); }, 10);
  }
  ASSERT_TRUE(app.waitForLog("chromapane-gtk: printer Chroma: pane")) << app.log();
  ExchangeAndPrint(&app, "gtkmodule-mousepad", "1");
  EXPECT_TRUE(app.running());
}

// Print is held back while the exchange runs; closing the dialog then
// leaves the application running and, once the pane's connection thread has
// ended, the pane's objects released. (The first dialog of the application
// makes the layer's objects of the process, which stay: the second one is
// the one measured, at the application's exit.)
TEST_F(GtkModuleTest, ClosingDuringAnExchange) {
  auto app = App("close");
  ASSERT_TRUE(app->start({"--printer", kPaneQueue, "--dialogs", "2"}));
  ASSERT_TRUE(app->waitForLog("PDECB_Initialize (0)")) << app->log();
  ASSERT_FALSE(ActivatePrintDialog().empty());
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(app->waitForLog("printapp: run 1 cancel")) << app->log();
  ASSERT_TRUE(WaitFor([&] { return Count(app->log(), "PDECB_Initialize (0)") == 2; }, 60)) << app->log();

  ASSERT_TRUE(ShowPaneTab(app.get())) << app->log();
  Xdotool({"key", "Tab", "space"});
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: exchange running", 60)) << app->log();
  ASSERT_TRUE(WaitFor([] { return !JobWindow().empty(); }, 120));
  Screenshot("gtkmodule-print-held");
  // The person goes back to the print dialog (the pane sends it behind the
  // job-parameters window again): Print does nothing, Escape closes it.
  std::string dialog = PrintDialogWindow();
  ASSERT_FALSE(dialog.empty());
  bool closed = false;
  for (int attempt = 0; attempt < 20 && !closed; ++attempt) {
    Xdotool({"windowfocus", "--sync", dialog});
    Xdotool({"key", "alt+p"});
    Xdotool({"key", "Escape"});
    closed = app->waitForLog("printapp: run 2 ", 3);
  }
  ASSERT_TRUE(closed) << app->log();
  ASSERT_TRUE(app->waitForLog("printapp: run 2 cancel")) << app->log();
  ASSERT_TRUE(app->waitForLog("printapp: done")) << app->log();
  // The pane's connection thread ends by itself after Terminate.
  ASSERT_TRUE(app->waitForLog("PDEConnectionThread. cleanThread")) << app->log();
  std::string log = app->log();
  auto live = LiveObjects(log);
  ASSERT_EQ(2u, live.size()) << log;
  EXPECT_EQ(live[0].first, live[1].second) << log;
  EXPECT_EQ(std::string::npos, log.find("job options for")) << log;
  EXPECT_EQ(2u, Count(log, "PDECB_Terminate (0)")) << log;
  // The application goes on, and ends with what the first dialog left.
  EXPECT_TRUE(app->running());
  EXPECT_EQ(0, app->stop()) << Tail(app->log());
  log = app->log();
  long atExit = -1;
  size_t at = log.find("live objects at exit");
  at = at == std::string::npos ? at : log.rfind("chromapane-gtk: ", at);
  ASSERT_NE(std::string::npos, at) << log;
  ASSERT_EQ(1, std::sscanf(log.c_str() + at, "chromapane-gtk: %ld live objects at exit", &atExit)) << log;
  EXPECT_EQ(live[0].first, atExit) << log;
}

// An application loads the pane part, the layer and the plug-in only with
// its first print dialog: one that prints without a dialog never does.
TEST_F(GtkModuleTest, PanePartOnlyWithTheFirstPrintDialog) {
  auto quiet = App("quiet");
  ASSERT_TRUE(quiet->start({"--printer", kPlainQueue, "--no-dialog"}));
  ASSERT_TRUE(quiet->waitForLog("printapp: done")) << quiet->log();
  ExpectOnlyTheModule(quiet->pid());
  EXPECT_EQ(std::string::npos, quiet->log().find("PDECB_")) << quiet->log();
  EXPECT_EQ(0, quiet->stop()) << Tail(quiet->log());

  auto printing = App("printing");
  ASSERT_TRUE(printing->start({"--printer", kPaneQueue}));
  ASSERT_TRUE(printing->waitForLog("chromapane-gtk: printer Chroma: pane")) << printing->log();
  std::string maps = MappedFiles(printing->pid());
  for (const char *file : {"libchromapane-gtk.so", "libchromapane-gtk-pane.so", "libchromaplatform.so"})
    EXPECT_TRUE(Maps(maps, file)) << file;
  ASSERT_FALSE(ActivatePrintDialog().empty());
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(printing->waitForLog("printapp: done")) << printing->log();
  EXPECT_EQ(0, printing->stop()) << Tail(printing->log());
}

// chroma-print has the pane in its dialog itself: with the module loaded
// too (GTK_MODULES for the whole session), the dialog still has one
// "Special Features" tab, the program's own.
TEST_F(GtkModuleTest, OneTabInChromaPrintWithTheModule) {
  ASSERT_EQ(0, WriteFile(TreeFile("one-tab.txt"), "One tab.\n"));
  PrintApp print(TreeFile("one-tab.log"), env_, CHROMA_PRINT_PATH);
  ASSERT_TRUE(print.start({"--printer", kPaneQueue, "--root", TreeRoot(), TreeFile("one-tab.txt")}));
  ASSERT_TRUE(print.waitForLog("chromapane-gtk: the print dialog has its application's own pane")) << print.log();
  ASSERT_TRUE(ShowPaneTab(&print)) << print.log();
  std::printf("screenshot: %s\n", Screenshot("gtkmodule-one-tab").c_str());
  std::string log = print.log();
  EXPECT_EQ(1u, Count(log, "PDECB_Prologue (")) << log;
  EXPECT_EQ(std::string::npos, log.find("chromapane-gtk: printer ")) << log;
  ASSERT_FALSE(ActivatePrintDialog().empty());
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(print.waitForLog("chroma-print: cancelled")) << print.log();
}

// A print preview in Geany: GTK's previewer (Evince's) prints the job in a
// process of its own, from the print settings GTK handed it, which carry
// the dialog's parameters.
TEST_F(GtkModuleTest, GeanyPreviewPrintsWithTheParameters) {
  const std::string home = TreeFile("geany-home");
  ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", home}));
  ASSERT_EQ(0, WriteFile(home + "/note.txt", "A note previewed and printed from Geany.\n"));
  ASSERT_EQ(0, jobparams_test::Run({"lpadmin", "-h", Cups()->socketPath(), "-d", kPaneQueue}));
  env_.push_back("HOME=" + home);
  env_.push_back("XDG_CONFIG_HOME=" + home + "/.config");
  if (kSanitized) GTEST_SKIP() << "Geany does not run with a module built with the sanitizers";
  PrintApp app(TreeFile("geany.log"), env_, GEANY_PATH);
  app.ownGroup();  // the previewer too
  ASSERT_TRUE(app.start({"--new-instance", "--no-plugins", home + "/note.txt"}));
  std::string editor;
  ASSERT_TRUE(WaitFor([&] { return !(editor = Xdotool({"search", "--onlyvisible", "--name", "note.txt"})).empty(); }, 60))
      << app.log();
  for (int attempt = 0; attempt < 5 && PrintDialogWindow().empty(); ++attempt) {
    Xdotool({"windowactivate", "--sync", editor});
    Xdotool({"key", "ctrl+p"});
    WaitFor([] { return !PrintDialogWindow().empty(); }, 10);
  }
  ASSERT_TRUE(app.waitForLog("chromapane-gtk: printer Chroma: pane")) << app.log();
  int before = NewestJob(kPaneQueue);
  Exchange(&app, "gtkmodule-geany", "1");
  if (HasFatalFailure()) return;
  Xdotool({"key", "alt+v"});  // Preview
  ASSERT_TRUE(app.waitForLog("job options for the preview on Chroma")) << app.log();
  std::string previewer;
  ASSERT_TRUE(WaitFor([&] { return !(previewer = Xdotool({"search", "--onlyvisible", "--name", "geany job"})).empty(); }, 60))
      << Screenshot("gtkmodule-geany-no-preview") << "\n" << app.log();
  Screenshot("gtkmodule-geany-preview");
  // The previewer's Print, until a job comes.
  for (int attempt = 0; attempt < 5 && NewestJob(kPaneQueue) == before; ++attempt) {
    Xdotool({"windowactivate", "--sync", previewer});
    Xdotool({"key", "ctrl+p"});
    WaitFor([&] { return NewestJob(kPaneQueue) > before; }, 10);
  }
  ExpectJobWithTheParameters(&app, before, "1");
  EXPECT_EQ(std::string::npos, app.log().find("chromapane-gtk: job held")) << app.log();
}

// The dialog in the application, the job sent by a process it starts (as a
// browser's print backend does): that process's copy of the module takes
// the options the dialog's OK left in the hand-over file, which then holds
// nothing; a dialog cancelled leaves nothing there either.
TEST_F(GtkModuleTest, AJobSentByAnotherProcessCarriesTheDialogsParameters) {
  auto app = App("child");
  ASSERT_TRUE(app->start({"--printer", kPaneQueue, "--send-from-child", "--dialogs", "2"}));
  ASSERT_TRUE(app->waitForLog("chromapane-gtk: printer Chroma: pane")) << app->log();
  ExchangeAndPrint(app.get(), "gtkmodule-child", "1");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(app->waitForLog("printapp: run 1 apply")) << app->log();
  EXPECT_NE(std::string::npos,
            app->log().find("job options for Chroma, left by the print dialog of process " + std::to_string(app->pid())))
      << app->log();

  // The second dialog: Cancel leaves nothing behind for another job.
  ASSERT_TRUE(WaitFor([&] { return Count(app->log(), "chromapane-gtk: printer Chroma: pane") == 2; }, 60)) << app->log();
  ASSERT_FALSE(ActivatePrintDialog().empty());
  Xdotool({"key", "Escape"});
  ASSERT_TRUE(app->waitForLog("printapp: run 2 cancel")) << app->log();
  std::string pending;
  chroma_test::ReadFile(TreeFile("runtime/chromapane-gtk/pending"), &pending);
  EXPECT_EQ("", pending);
  EXPECT_EQ(1u, Count(app->log(), "left by the print dialog of process")) << app->log();
  EXPECT_EQ(0, app->stop()) << Tail(app->log());
}

}  // namespace

namespace {

// What becomes of a job to the pane's queue when its options cannot come
// through the hand-over file, or when no pane chose any: a job whose
// dialog's parameters did not reach the process that sends it, or that no
// dialog of the pane saw, is held (job-hold-until=indefinite) and marked
// with the reason for the job watcher, and the log says so; a dialog whose
// pane chose none sends its job without parameters and without a hold,
// from the dialog's process or from one it started, as the pane's rules
// say. None is printed without the parameters a dialog chose.
TEST_F(GtkModuleTest, NoJobToThePanesQueueGoesWithoutWhatItsDialogChose) {
  enum Outcome { kHeld, kPrintedWithout };
  struct Case {
    const char *name;
    std::vector<std::string> args;
    bool unusableHandOver;
    bool exchange;     // the pane's button pressed and parameters chosen
    Outcome outcome;
    const char *told;  // in the log
  } cases[] = {
      {"chosen, sent by a child, the hand-over folder not the user's alone", {"--send-from-child"}, true, true, kHeld,
       "is not a folder of this user's alone."},
      {"none chosen, sent by a child", {"--send-from-child"}, false, false, kPrintedWithout,
       "job options for Chroma, left by the print dialog of process"},
      {"none chosen, sent by the dialog's process, the hand-over folder not the user's alone", {}, true, false,
       kPrintedWithout, "job options for Chroma\n"},
      {"no dialog at all", {"--no-dialog"}, false, false, kHeld,
       "No print dialog of the process that sent the job, nor of the processes that started it"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A runtime folder of the case's own, its hand-over folder made
    // unusable (reachable by everyone) when the case says.
    const std::string runtime = TreeFile(std::string("runtime-") + std::to_string(&c - cases));
    ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", "-m", "0700", runtime}));
    if (c.unusableHandOver) {
      ASSERT_EQ(0, jobparams_test::Run({"/bin/mkdir", "-p", "-m", "0777", runtime + "/chromapane-gtk"}));
    }
    std::vector<std::string> env = env_;
    for (std::string &e : env)
      if (e.compare(0, 16, "XDG_RUNTIME_DIR=") == 0) e = "XDG_RUNTIME_DIR=" + runtime;
    PrintApp app(runtime + ".log", env);
    std::vector<std::string> args = {"--printer", kPaneQueue};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const int before = NewestJob(kPaneQueue);
    ASSERT_TRUE(app.start(args));
    if (c.args.empty() || c.args[0] != "--no-dialog") {
      ASSERT_TRUE(app.waitForLog("chromapane-gtk: printer Chroma: pane")) << app.log();
      if (c.exchange) {
        Exchange(&app, "gtkmodule-unusable-hand-over", "1");
        if (HasFatalFailure()) return;
      } else {
        ASSERT_FALSE(ActivatePrintDialog().empty());
      }
      Xdotool({"key", "alt+p"});
    }
    ASSERT_TRUE(app.waitForLog(c.told)) << app.log();
    int job = 0;
    ASSERT_TRUE(WaitFor([&] { return (job = NewestJob(kPaneQueue)) > before; }, 60)) << app.log();
    auto attributes = Cups()->jobAttributes(job);
    if (c.outcome == kHeld) {
      EXPECT_EQ("", attributes[kPMExternalParamsKey]);
      ASSERT_TRUE(WaitFor([&] { return Cups()->jobAttributes(job)["job-state"] == "pending-held"; }, 60))
          << Cups()->jobAttributes(job)["job-state"];
      EXPECT_EQ("indefinite", attributes["job-hold-until"]);
      EXPECT_NE(std::string::npos, attributes[kPMHeldForParametersOption].find(c.told))
          << attributes[kPMHeldForParametersOption];
      EXPECT_NE(std::string::npos, app.log().find("chromapane-gtk: job held on Chroma: ")) << app.log();
      ASSERT_EQ(0, jobparams_test::Run({"cancel", "-h", Cups()->socketPath(), std::to_string(job)}));
    } else {
      int state = 0;
      std::string error;
      ASSERT_EQ(0, Cups()->waitForJob(job, 120, &state, &error)) << error;
      EXPECT_EQ(chroma_test::kJobCompleted, state) << Cups()->errorLog();
      EXPECT_EQ("", attributes[kPMHeldForParametersOption]);
      // No document of parameters: the printer's output has no section.
      std::string spooled;
      ASSERT_EQ(0, chroma_test::ReadFile(Cups()->outputPath(kPaneQueue), &spooled));
      EXPECT_EQ(std::string::npos, spooled.find("%BeginKivJTData")) << spooled.substr(0, 2000);
      EXPECT_EQ(std::string::npos, app.log().find("chromapane-gtk: job held")) << app.log();
    }
    ASSERT_TRUE(app.waitForLog("printapp: done")) << app.log();
    EXPECT_EQ(0, app.stop()) << Tail(app.log());
  }
}

}  // namespace
