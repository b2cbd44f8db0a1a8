// chroma-print: the print dialog. Opens GTK's print dialog on a file, with
// the pane of the selected printer's dialog extension in a tab of its own,
// and prints the file to the chosen CUPS queue with the job options of the
// print-settings ticket and of the dialog.
//
//   chroma-print [--printer QUEUE] [--root DIR] FILE
//   chroma-print --forget-parameters [--printer QUEUE]
//
// The job parameters accepted last for each printer are kept in the user's
// own settings and offered to the next dialog on that printer;
// --forget-parameters forgets them (the printer's only, with --printer).
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <HIToolboxHost/HIHostWindow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "HostPlace.h"
#include "KeptParameters.h"
#include "PaneHost.h"
#include "PrintJob.h"
#include "QueueCheck.h"

namespace {

const char kUsage[] =
    "Usage: chroma-print [--printer QUEUE] [--root DIR] FILE\n"
    "       chroma-print --forget-parameters [--printer QUEUE]\n";

// What the command line asks for.
struct Request {
  std::string printer, root, file;
  bool forget = false;  // --forget-parameters
};

// Says what is wrong; gives the exit status.
int Fail(const std::string &text) {
  std::fprintf(stderr, "chroma-print: %s\n", text.c_str());
  return 1;
}

// Reads the command line (GTK's own options already taken out); false after
// what is wrong and the usage text.
bool ParseArguments(int argc, char **argv, Request *request) {
  std::string wrong;
  for (int i = 1; i < argc && wrong.empty(); ++i) {
    const bool value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--printer")) {
      if (value) request->printer = argv[++i];
      else wrong = "--printer needs the name of a queue";
    } else if (!std::strcmp(argv[i], "--root")) {
      if (value) request->root = argv[++i];
      else wrong = "--root needs a folder";
    } else if (!std::strcmp(argv[i], "--forget-parameters")) {
      request->forget = true;
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      wrong = std::string("unknown option ") + argv[i];
    } else if (!request->file.empty()) {
      wrong = "more than one file to print given: it prints one file at a time";
    } else {
      request->file = argv[i];
    }
  }
  if (wrong.empty() && request->forget && !request->file.empty())
    wrong = "--forget-parameters takes no file to print";
  if (wrong.empty() && !request->forget && request->file.empty()) wrong = "no file to print given";
  if (!wrong.empty()) {
    Fail(wrong);
    std::fputs(kUsage, stderr);
    return false;
  }
  return true;
}

// The parameters kept between runs, in the user's own settings. A file
// that cannot be read is told and then set aside: the dialog works without
// it, and the next kept parameters (or --forget-parameters) replace it.
void UseKeptParameters() {
  std::string why;
  const std::string file = KeptParameters::UserFile();
  if (file.empty()) return;  // no home: kept for this run only
  if (!KeptParameters::Shared().useFile(file, &why))
    std::fprintf(stderr, "chroma-print: the kept job parameters are not used: %s\n", why.c_str());
}

// --forget-parameters: the printer's kept parameters, or every printer's.
int ForgetParameters(const std::string &printer) {
  std::string why;
  bool done = printer.empty() ? KeptParameters::Shared().clear(&why) : KeptParameters::Shared().keep(printer, "", &why);
  if (!done) return Fail("the kept job parameters cannot be forgotten: " + why);
  std::printf("chroma-print: the job parameters kept for %s are forgotten\n",
              printer.empty() ? "every printer" : printer.c_str());
  return 0;
}

// The file to print must be one that can be read: 0, or the exit status
// after the reason.
int CheckFile(const std::string &file) {
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || access(file.c_str(), R_OK) != 0)
    return Fail("cannot read " + file + ": " + std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return Fail("cannot read " + file + ": it is a folder, not a file");
  return 0;
}

// A tree asked for with --root must be a folder: 0, or the exit status
// after the reason.
int CheckRoot(const std::string &root) {
  if (root.empty()) return 0;
  struct stat info;
  if (stat(root.c_str(), &info) != 0) return Fail("--root " + root + ": " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return Fail("--root " + root + ": not a folder");
  return 0;
}

// A printer asked for must be one the scheduler knows, or the dialog would
// open with none chosen: 0, or the exit status after the reason.
int CheckPrinter(const std::string &printer) {
  if (printer.empty()) return 0;
  std::string why;
  if (CheckQueue(printer, nullptr, &why) != kQueueKnown) return Fail(why);
  return 0;
}

// GTK's print dialog on the printer asked for, if any.
GtkPrintUnixDialog *CreateDialog(const std::string &printer) {
  GtkWidget *widget = gtk_print_unix_dialog_new("Print", nullptr);
  GtkPrintUnixDialog *dialog = GTK_PRINT_UNIX_DIALOG(widget);
  gtk_print_unix_dialog_set_manual_capabilities(
      dialog, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                                GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_GENERATE_PS));
  if (!printer.empty()) {
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, printer.c_str());
    gtk_print_unix_dialog_set_settings(dialog, settings);
    g_object_unref(settings);
  }
  return dialog;
}

// Runs the dialog until the user cancels or a job is sent; a refused Print
// keeps it open with the reason. The exit status.
int RunDialog(GtkPrintUnixDialog *dialog, const std::string &root, const std::string &file) {
  PaneHost host(dialog, root);
  for (;;) {
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response != GTK_RESPONSE_OK) {
      std::puts("chroma-print: cancelled");
      return 0;
    }
    PrintOutcome outcome = PrintFromDialog(dialog, &host, file);
    if (outcome.job == 0) {
      Tell(GTK_WINDOW(dialog), GTK_MESSAGE_ERROR, outcome.primary, outcome.secondary, true);
      continue;
    }
    std::printf("chroma-print: request id is %s-%d\n", outcome.queue.c_str(), outcome.job);
    std::fflush(stdout);
    return 0;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // 1. The command line, GTK's options first; mistakes are told before any
  // window opens.
  gtk_parse_args(&argc, &argv);
  Request request;
  if (!ParseArguments(argc, argv, &request)) return 1;
  UseKeptParameters();
  if (request.forget) return ForgetParameters(request.printer);
  if (int status = CheckFile(request.file)) return status;
  if (int status = CheckRoot(request.root)) return status;
  if (int status = CheckPrinter(request.printer)) return status;

  // 2. The display, and the tree the extensions come from.
  if (!gtk_init_check(&argc, &argv)) return Fail("cannot open the display");
  if (request.root.empty()) request.root = InstallRootAbove("/proc/self/exe", 1, CHROMA_DEFAULT_ROOT);
  HIHostAttachEventLoop();

  // 3. The dialog, until a job is sent or the user cancels.
  GtkPrintUnixDialog *dialog = CreateDialog(request.printer);
  int status = RunDialog(dialog, request.root, request.file);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  return status;
}
