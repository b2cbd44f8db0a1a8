// The print dialog's side of a pane plug-in: for the printer selected in a
// GtkPrintUnixDialog it loads the dialog extension the printer's PPD names
// and drives it as the printing system does: Prologue, Initialize with the
// dialog's print session, Open and Close as its tab is shown and left, Sync,
// and Terminate when the printer changes or the dialog goes away. The print
// program and the GTK module both use it. A window of another kind (the job
// watcher's) hosts the pane of one queue in a container of its own, with
// print settings and a page setup it gives in place of a dialog's.
#ifndef CHROMA_TOOLS_PANEHOST_H
#define CHROMA_TOOLS_PANEHOST_H

#include <Carbon/Carbon.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DialogOptions.h"
#include "DialogSession.h"
#include "PaneLoader.h"
#include "QueueInfo.h"

class PaneHost {
 public:
  // root: the installation root under which the extension paths of PPDs lie.
  PaneHost(GtkPrintUnixDialog *dialog, std::string root);
  // The pane in place, a container inside window, with no dialog around it:
  // showQueue() attaches it.
  PaneHost(GtkWindow *window, GtkContainer *place, std::string root);
  ~PaneHost();
  PaneHost(const PaneHost &) = delete;
  PaneHost &operator=(const PaneHost &) = delete;

  // Without a dialog: the pane of the queue, its session's tickets carrying
  // the settings' copies and the page setup's orientation and paper (the
  // host keeps references to both and gives the tickets' values back to
  // them), opened at once. False when the queue's PPD names no extension or
  // the pane is not offered for it.
  bool showQueue(const std::string &queue, GtkPrintSettings *settings, GtkPageSetup *pageSetup);

  // Whether the selected printer has a pane (its tab is shown).
  bool hasPane() const { return context_ != nullptr; }
  // Whether the selected printer's PPD names a dialog extension, offered or not.
  bool namesExtension() const { return queue_ && !queue_->extension.empty(); }
  // The selected CUPS queue ("" for none or a printer outside CUPS).
  std::string queue() const { return queue_ ? queue_->queue : std::string(); }

  // What the dialog does before it prints: the dialog's settings into the
  // tickets and the pane's last Sync toward them. kPMDontSwitchPDEError while
  // an exchange runs: the dialog stays open on the pane.
  OSStatus syncForPrint();
  // The job options of the print-settings ticket, as name/value pairs; the
  // refusal status of PMHostCreateJobOptions with its reason in *why.
  OSStatus copyJobOptions(std::vector<std::pair<std::string, std::string>> *options, std::string *why);

  // The job options as GTK print settings ("cups-<name>" = value, which
  // GTK's CUPS backend sends as the job attribute <name>); a refusal with
  // its reason when the ticket's options cannot travel that way intact.
  OSStatus copyCupsSettings(JobOptionList *settings, std::string *why);

  // Why Print is refused while an exchange runs (syncForPrint gave
  // kPMDontSwitchPDEError): what waits for what, for how long, and what the
  // user can do.
  void describeWait(std::string *primary, std::string *secondary) const;

  // Told when an exchange with the job-parameters application starts
  // (running true: the pane's button went insensitive) and when it has
  // ended and its result is in the dialog (running false).
  typedef void (*ExchangeListener)(bool running, void *data);
  void setExchangeListener(ExchangeListener listener, void *data) {
    listener_ = listener;
    listenerData_ = data;
  }

  // The pane's tab page, for tests and screenshots.
  GtkWidget *tab() const { return tab_; }

 private:
  static void OnPrinterChanged(GObject *, GParamSpec *, gpointer self);
  static void OnSwitchPage(GtkNotebook *, GtkWidget *page, guint, gpointer self);
  static void OnButtonSensitivity(GObject *widget, GParamSpec *, gpointer self);

  void attach(const std::string &queue);
  void detach();
  void openPane();
  void closePane();
  OSStatus syncTowardTicket();
  void watchPaneControls();
  void exchangeEnded();
  void takeDialogSettings();
  void giveDialogSettings();

  GtkPrintUnixDialog *dialog_ = nullptr;
  GtkPrintSettings *settings_ = nullptr;  // without a dialog: the settings and page setup in its place
  GtkPageSetup *pageSetup_ = nullptr;
  std::string root_;
  GtkWidget *tab_ = nullptr;       // the custom tab's page
  GtkWidget *tabLabel_ = nullptr;
  GtkWidget *paneHolder_ = nullptr;  // the container the user pane sits in (one per attached pane)
  GtkNotebook *notebook_ = nullptr;
  WindowRef window_ = nullptr;
  ControlRef userPane_ = nullptr;
  LoadedPane pane_;
  PMPDEContext context_ = nullptr;
  bool open_ = false;
  DialogSession session_;
  std::unique_ptr<QueueInfo> queue_;
  std::vector<GObject *> watched_;  // pane widgets whose sensitivity is watched
  guint exchangeEndSource_ = 0;      // the idle call that takes an exchange's result
  gint64 exchangeSince_ = 0;         // when the running exchange started (monotonic, µs)
  ExchangeListener listener_ = nullptr;
  void *listenerData_ = nullptr;
};

#endif
