// GTK's print dialog with the pane of the queue's dialog extension, against
// a private cupsd under a private X server: the tab, the exchange with the
// stand-in job-parameters application, the pane holding the dialog while it
// runs, and Print sending a job whose parameters paramsplice embeds.
#include <HIToolboxHost/HIHostWindow.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "JobParamsBundle.h"
#include "PaneHost.h"
#include "PrintJob.h"
#include "support/CupsServer.h"
#include "support/ScratchDir.h"
#include "support/Desktop.h"
#include "testing/LiveObjects.h"
#include "testing/Tasks.h"
#include "testing/WindowsTesting.h"

namespace {

const chroma_test::DesktopEnvironment *const kDesktop = chroma_test::DesktopEnvironment::Register();

const char kQueue[] = "Quon_Laser";

std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool RunUntil(const std::function<bool()> &done, double seconds = 60) {
  return HITestingRunUntil([](void *f) -> Boolean { return (*static_cast<std::function<bool()> *>(f))(); },
                           const_cast<std::function<bool()> *>(&done), seconds);
}

// The first GTK button below the widget.
GtkWidget *FindButton(GtkWidget *widget) {
  if (GTK_IS_BUTTON(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget *found = nullptr;
  GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList *c = children; c && !found; c = c->next) found = FindButton(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

// One X server, one scheduler and one installed tree for the whole program:
// GTK's CUPS backend stays with the scheduler it first asked.
class PrintDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_ = chroma_test::CupsServer::Unavailable();
    if (!skip_.empty()) return;
    cups_ = new chroma_test::CupsServer();
    root_ = new chroma_test::ScratchDir("printdialog");
    ready_ = Prepare();
  }
  static void TearDownTestSuite() {
    if (!app_.empty()) jobparams_test::StopProcessesOf(app_);
    MPTestingJoinTasks();  // the connection threads that ended
    delete root_;
    delete cups_;
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_TRUE(ready_);
  }
  void TearDown() override {
    if (!app_.empty()) jobparams_test::StopProcessesOf(app_);
  }

  static bool Prepare() {
    std::string why;
    if (HIHostAttachEventLoop() != noErr) return false;

    if (cups_->start(&why) != 0) return false;
    if (cups_->installFilter(PARAMSPLICE_PATH, "paramsplice", &why) != 0) return false;
    if (cups_->addQueue(kQueue, SAMPLE_PPD_PATH, &why) != 0) return false;
    // The queue's display name has a blank, as printers' names often have.
    if (jobparams_test::Run({"/usr/sbin/lpadmin", "-h", cups_->socketPath(), "-p", kQueue, "-D",
                                      "Office Laser"}) != 0) return false;
    // The dialog's CUPS backend and libcups in this process ask this scheduler.
    setenv("CUPS_SERVER", cups_->socketPath().c_str(), 1);
    cupsSetServer(cups_->socketPath().c_str());

    // The installed tree: the plug-in under a name of the test's own (its
    // executable names the application's instance marker), the application
    // beside it in JA, and the queue's entry in the configuration file.
    name_ = "ChromaDialog" + std::to_string(getpid());
    printers_ = root_->path() + "/Library/Printers";
    if (jobparams_test::CopyPlugIn(
            PLUGIN_BUNDLE_PATH, printers_ + "/PDEs", name_,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Quon_Laser</key>"
            "<dict><key>EnhancedUI</key><true/><key>ServerHostname</key><string>printserver.example"
            "</string></dict></dict></plist>\n")
            .empty())
      return false;
    app_ = jobparams_test::CopyApplication(printers_ + "/JA", name_);
    if (app_.empty()) return false;
    // The sample PPD names the extension by its installed path.
    std::string ppd = ReadText(SAMPLE_PPD_PATH);
    size_t at = ppd.find("/Library/Printers/PDEs/Chromapane.plugin");
    if (at == std::string::npos) return false;
    ppd.replace(at, std::string("/Library/Printers/PDEs/Chromapane.plugin").size(),
                "/Library/Printers/PDEs/" + name_ + ".plugin");
    if (chroma_test::WriteFile(root_->path() + "/queue.ppd", ppd) != 0) return false;
    if (jobparams_test::Run({"/usr/sbin/lpadmin", "-h", cups_->socketPath(), "-p", kQueue, "-P",
                                      root_->path() + "/queue.ppd"}) != 0) return false;
    std::string plainWhy;
    if (cups_->addQueue("Plain", PLAIN_PPD_PATH, &plainWhy) != 0) return false;
    return true;
  }

  // Waits until the dialog's printer has its pane and shows its tab.
  GtkNotebook *WaitForTab(PaneHost *host) {
    if (!RunUntil([&] { return host->hasPane() && gtk_widget_get_visible(host->tab()); })) return nullptr;
    return GTK_NOTEBOOK(gtk_widget_get_parent(host->tab()));
  }

  void Screenshot(GtkWidget *dialog, const std::string &name) {
    WindowRef window = nullptr;
    if (HIHostCreateWindow(GTK_WINDOW(dialog), &window) == noErr) {
      HITestingWaitForPaint(window, 20);
      CFRelease(window);
    }
    chroma_test::Desktop().screenshot(chroma_test::ScreenshotPath(name));
  }

  static std::string skip_;
  static bool ready_;
  static chroma_test::CupsServer *cups_;
  static chroma_test::ScratchDir *root_;
  static std::string name_, printers_, app_;
};

std::string PrintDialogTest::skip_;
bool PrintDialogTest::ready_ = false;
chroma_test::CupsServer *PrintDialogTest::cups_ = nullptr;
chroma_test::ScratchDir *PrintDialogTest::root_ = nullptr;
std::string PrintDialogTest::name_, PrintDialogTest::printers_, PrintDialogTest::app_;

// The whole dialog: tab, exchange, the dialog held on the tab while the
// application is open, then Print with two copies.
TEST_F(PrintDialogTest, TheExchangesParametersGoWithThePrintedJob) {
  GtkWidget *widget = gtk_print_unix_dialog_new("Print", nullptr);
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(widget);
  GtkPrintSettings *settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, kQueue);
  gtk_print_settings_set_n_copies(settings, 2);
  gtk_print_unix_dialog_set_settings(dialog, settings);
  g_object_unref(settings);
  {
    PaneHost host(dialog, root_->path());
    gtk_widget_show(widget);
    GtkNotebook *notebook = WaitForTab(&host);
    ASSERT_NE(nullptr, notebook);
    EXPECT_STREQ("Special Features",
                 gtk_label_get_text(GTK_LABEL(gtk_notebook_get_tab_label(notebook, host.tab()))));
    const int tab = gtk_notebook_page_num(notebook, host.tab());
    gtk_notebook_set_current_page(notebook, tab);
    GtkWidget *button = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (button = FindButton(host.tab())) && gtk_widget_get_mapped(button); }));
    Screenshot(widget, "print-dialog-special-features");

    // The person at the application answers OK once its window shows.
    std::thread person([] { jobparams_test::AnswerWindow({{"key", "alt+o"}}, "print-dialog-application"); });
    gtk_button_clicked(GTK_BUTTON(button));
    // Once the connection thread runs, the dialog stays on the pane and
    // Print waits.
    EXPECT_FALSE(gtk_widget_get_sensitive(button));
    ASSERT_TRUE(RunUntil([&] { return host.syncForPrint() == kPMDontSwitchPDEError; }));
    gtk_notebook_set_current_page(notebook, 0);
    EXPECT_EQ(tab, gtk_notebook_get_current_page(notebook));
    PrintOutcome held = PrintFromDialog(dialog, &host, SAMPLE_JOB_PATH);
    EXPECT_EQ(0, held.job);
    // The refusal names what waits for what, and what the user can do.
    EXPECT_EQ("Print waits for the job-parameters application.", held.primary);
    EXPECT_EQ(0u, held.secondary.find("The Special Features pane has waited ")) << held.secondary;
    EXPECT_NE(std::string::npos, held.secondary.find(" for its answer. Finish or cancel in the job-parameters window, "
                                                     "then print. If that window is gone or does not answer, choose "
                                                     "Stop Waiting in the pane (offered after 2 minutes)."))
        << held.secondary;
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_sensitive(button); }, 180));
    person.join();
    // The exchange's end is taken on the loop's next turn.
    RunUntil([] { return false; }, 0.5);

    PrintOutcome printed = PrintFromDialog(dialog, &host, SAMPLE_JOB_PATH);
    ASSERT_NE(0, printed.job) << printed.primary << ": " << printed.secondary;
    EXPECT_EQ(kQueue, printed.queue);
    int state = 0;
    std::string why;
    ASSERT_EQ(0, cups_->waitForJob(printed.job, 120, &state, &why)) << why;
    EXPECT_EQ(chroma_test::kJobCompleted, state) << cups_->errorLog();
    std::string output = ReadText(cups_->outputPath(kQueue));
    size_t begin = output.find("%BeginKivJTData: ");
    ASSERT_NE(std::string::npos, begin) << cups_->errorLog();
    long length = std::atol(output.c_str() + begin + 17);
    size_t data = output.find("\r\n", begin) + 2;
    ASSERT_EQ(std::string("\xFF\xFE", 2), output.substr(data, 2));
    std::string document = output.substr(data + 2, static_cast<size_t>(length));
    EXPECT_EQ("\r\n%EndKivJTData", output.substr(data + 2 + static_cast<size_t>(length), 15));
    // The document is the external parameters the application returned,
    // UTF-16LE: its group of external parameters is there.
    std::string ascii;
    for (size_t i = 0; i + 1 < document.size(); i += 2) ascii += document[i];
    EXPECT_NE(std::string::npos, ascii.find("<DATADOC>")) << ascii;
    // The dialog's two copies reached the job (the application answered
    // them as they came, and shows them without a field to change them).
    EXPECT_NE(std::string::npos, output.find("NumCopies")) << output.substr(0, 2000);
    EXPECT_EQ("2", cups_->jobAttributes(printed.job)["copies"]);
  }
  gtk_widget_destroy(widget);
}

// A printer without the extension shows no tab.
TEST_F(PrintDialogTest, APrinterWithoutTheExtensionHasNoTab) {
  GtkWidget *widget = gtk_print_unix_dialog_new("Print", nullptr);
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(widget);
  GtkPrintSettings *settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, "Plain");
  gtk_print_unix_dialog_set_settings(dialog, settings);
  g_object_unref(settings);
  {
    PaneHost host(dialog, root_->path());
    gtk_widget_show(widget);
    ASSERT_TRUE(RunUntil([&] {
      GtkPrinter *p = gtk_print_unix_dialog_get_selected_printer(dialog);
      return p && std::string(gtk_printer_get_name(p)) == "Plain";
    }));
    RunUntil([] { return false; }, 1);
    EXPECT_FALSE(host.hasPane());
    EXPECT_FALSE(gtk_widget_get_visible(host.tab()));
  }
  gtk_widget_destroy(widget);
}

}  // namespace
