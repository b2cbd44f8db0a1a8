// The GTK module's test desktop, shared by its test programs: a private X
// server with a window manager, a private cupsd whose queues run CUPS's PDF
// chain and paramsplice (one naming the dialog extension, one not), the
// installed tree in a scratch folder (plug-in, stand-in job-parameters
// application, module and its pane part), applications run with the module,
// and a person at the keyboard (xdotool) who waits on what the screen and
// the logs show.
#ifndef CHROMA_TOOLS_GTKMODULE_TESTS_MODULETESTBED_H
#define CHROMA_TOOLS_GTKMODULE_TESTS_MODULETESTBED_H

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/CupsServer.h"
#include "support/ScratchDir.h"
#include "support/Subprocess.h"

namespace gtkmodule_test {

extern const char kPaneQueue[];   // its PPD names the extension
extern const char kPlainQueue[];  // its PPD does not
extern const char kModuleNote[];  // the job note a person types in the job-parameters window
extern const bool kSanitized;     // the module is built with the sanitizers

bool WaitFor(const std::function<bool()> &condition, double seconds);
// xdotool with the arguments on the program's desktop (support/Desktop.h,
// whose driver does the rest): the first line it prints.
std::string Xdotool(const std::vector<std::string> &args);
std::string PrintDialogWindow();
std::string JobWindow();
size_t Count(const std::string &text, const std::string &what);
// The end of a log, for failure messages.
std::string Tail(const std::string &log);
// The screen as build/screenshots/<name>.png: its path.
std::string Screenshot(const std::string &name);
// The live objects a closed dialog leaves, and those there when it opened,
// for each dialog in the order they closed.
std::vector<std::pair<long, long>> LiveObjects(const std::string &log);

// An application (the test application unless another is named), run with
// the module, its standard output and error in one log.
class PrintApp : public chroma_test::BackgroundProcess {
 public:
  PrintApp(const std::string &logPath, const std::vector<std::string> &env, const std::string &program = PRINTAPP_PATH)
      : BackgroundProcess(logPath, env), program_(program) {}

  // The program with these arguments.
  bool start(const std::vector<std::string> &args);

 private:
  std::string program_;
};

// The tests' fixture: the desktop, the cupsd and the installed tree, made
// once per test program.
class ModuleTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;
  void TearDown() override;

  // The test application, logging to <name>.log in the tree.
  std::unique_ptr<PrintApp> App(const std::string &name);
  // A file in the installed tree's scratch folder.
  static std::string TreeFile(const std::string &name);
  static std::string TreeRoot();
  static chroma_test::CupsServer *Cups();

  // The print dialog up, focus in it ("" when it never showed).
  static std::string ActivatePrintDialog();
  // From the printer list to the pane's tab (General, Page Setup, the pane).
  static bool ShowPaneTab(PrintApp *app);
  // The newest job of the queue, or 0.
  static int NewestJob(const char *queue);
  // On the pane's tab of the dialog: the button, the job-parameters window
  // answered with OK; the request carried the dialog's copies. The dialog
  // is active again at the end. Screenshots named from shots.
  static void Exchange(PrintApp *app, const std::string &shots, const std::string &copies);
  // A job newer than before completes on the pane's queue; its options
  // carry the document and the printer received it, byte for byte, with
  // the copies.
  static void ExpectJobWithTheParameters(PrintApp *app, int before, const std::string &copies);
  // Exchange, Print, ExpectJobWithTheParameters.
  static void ExchangeAndPrint(PrintApp *app, const std::string &shots, const std::string &copies);

  // The environment of an application with the module.
  std::vector<std::string> env_;
};

}  // namespace gtkmodule_test

#endif
