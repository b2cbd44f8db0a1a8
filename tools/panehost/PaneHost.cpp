// The print dialog's side of a pane plug-in.
#include "PaneHost.h"

#include "CupsSettings.h"

#include <HIToolboxHost/HIHostWindow.h>
#include <PrintCoreHost/PMHostSession.h>
#include <cups/cups.h>

#include <cstdio>

#include "HostText.h"
#include "KeptParameters.h"
#include "PaneHostMark.h"
#include "PaneTexts.h"

namespace {


const PlugInIntfVTable *Table(const LoadedPane &pane) { return pane.pde->vtable; }

// Every widget below root, root included.
void CollectWidgets(GtkWidget *root, std::vector<GtkWidget *> *out) {
  out->push_back(root);
  if (!GTK_IS_CONTAINER(root)) return;
  GList *children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList *c = children; c; c = c->next) CollectWidgets(GTK_WIDGET(c->data), out);
  g_list_free(children);
}

}  // namespace

PaneHost::PaneHost(GtkPrintUnixDialog *dialog, std::string root) : dialog_(dialog), root_(std::move(root)) {
  // Another host of the pane in this program leaves the dialog alone.
  g_object_set_data(G_OBJECT(dialog_), kPaneHostDialogKey, this);
  tab_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(tab_), 12);
  tabLabel_ = gtk_label_new("");
  gtk_print_unix_dialog_add_custom_tab(dialog_, tab_, tabLabel_);
  gtk_widget_hide(tab_);
  notebook_ = GTK_NOTEBOOK(gtk_widget_get_parent(tab_));
  if (notebook_) g_signal_connect(notebook_, "switch-page", G_CALLBACK(OnSwitchPage), this);
  if (HIHostCreateWindow(GTK_WINDOW(dialog_), &window_) != noErr) window_ = nullptr;
  g_signal_connect(dialog_, "notify::selected-printer", G_CALLBACK(OnPrinterChanged), this);
  // A printer may already be selected when the host is made.
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(dialog_);
  if (printer && !gtk_printer_is_virtual(printer)) attach(gtk_printer_get_name(printer));
}

PaneHost::PaneHost(GtkWindow *window, GtkContainer *place, std::string root) : root_(std::move(root)) {
  tab_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  // The pane's title heads it, as its tab's label does in a dialog.
  tabLabel_ = gtk_label_new("");
  gtk_widget_set_halign(tabLabel_, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(tab_), tabLabel_, FALSE, FALSE, 0);
  gtk_container_add(place, tab_);
  gtk_widget_hide(tab_);
  if (HIHostCreateWindow(window, &window_) != noErr) window_ = nullptr;
}

bool PaneHost::showQueue(const std::string &queue, GtkPrintSettings *settings, GtkPageSetup *pageSetup) {
  if (dialog_) return false;
  detach();
  g_set_object(&settings_, settings);
  g_set_object(&pageSetup_, pageSetup);
  attach(queue);
  if (!context_) return false;
  openPane();
  return true;
}

PaneHost::~PaneHost() {
  if (dialog_) {
    g_signal_handlers_disconnect_by_data(dialog_, this);
    if (g_object_get_data(G_OBJECT(dialog_), kPaneHostDialogKey) == this)
      g_object_set_data(G_OBJECT(dialog_), kPaneHostDialogKey, nullptr);
  }
  if (notebook_) g_signal_handlers_disconnect_by_data(notebook_, this);
  if (exchangeEndSource_) g_source_remove(exchangeEndSource_);
  detach();
  if (window_) CFRelease(window_);
  g_clear_object(&settings_);
  g_clear_object(&pageSetup_);
}

// attach: the pane of the printer's dialog extension, when its PPD names one
// and the pane accepts the printer.
void PaneHost::attach(const std::string &queue) {
  detach();
  if (!window_) return;
  queue_.reset(new QueueInfo());
  std::string why;
  if (!ReadQueue(queue, queue_.get(), &why) || queue_->extension.empty()) return;
  std::string bundle = ResolveUnderRoot(root_, queue_->extension);
  if (!LoadPane(bundle, &pane_, &why)) {
    const char *program = g_get_prgname();
    std::fprintf(stderr, "%s: the printer's dialog extension is not used: %s\n", program ? program : "chroma",
                 why.c_str());
    return;
  }
  OSType creator = 0;
  CFStringRef kind = nullptr, title = nullptr;
  UInt32 maxH = 0, maxV = 0;
  if (Table(pane_)->Prologue(&context_, &creator, &kind, &title, &maxH, &maxV) != noErr) {
    context_ = nullptr;
    UnloadPane(&pane_);
    return;
  }
  gtk_label_set_text(GTK_LABEL(tabLabel_), HostText(title).c_str());

  // The user pane the plug-in embeds its controls into, centred in the tab.
  paneHolder_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_halign(paneHolder_, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(tab_), paneHolder_, FALSE, FALSE, 0);
  const Rect bounds = {0, 0, static_cast<SInt16>(maxV), static_cast<SInt16>(maxH)};
  if (HIHostCreateUserPane(window_, GTK_CONTAINER(paneHolder_), &bounds, &userPane_) != noErr) {
    detach();
    return;
  }

  session_.setPrinter(*queue_);
  takeDialogSettings();
  // The parameters last accepted for this printer, as a ticket that
  // already carries them.
  KeptParameters::IntoTicket(session_.printSettings(), queue_->displayName,
                             KeptParameters::Shared().lookup(queue_->queue));
  PMPDEFlags flags = 0;
  if (Table(pane_)->Initialize(context_, &flags, nullptr, userPane_, session_.session()) != noErr) {
    detach();  // the pane is not offered for this printer
    return;
  }
  gtk_widget_show_all(tab_);
}

// detach: the pane closed and terminated, its plug-in released, the tab hidden.
void PaneHost::detach() {
  for (GObject *w : watched_) {
    g_signal_handlers_disconnect_by_data(w, this);
    g_object_unref(w);
  }
  watched_.clear();
  if (context_) {
    if (open_) closePane();
    Table(pane_)->Terminate(context_, noErr);
    context_ = nullptr;
  }
  UnloadPane(&pane_);
  if (userPane_) {
    HIHostDisposeUserPane(userPane_);
    userPane_ = nullptr;
  }
  if (paneHolder_) {
    gtk_widget_destroy(paneHolder_);
    paneHolder_ = nullptr;
  }
  if (tab_) gtk_widget_hide(tab_);
  queue_.reset();
}

void PaneHost::openPane() {
  takeDialogSettings();
  Table(pane_)->Sync(context_, session_.session(), 1);
  Table(pane_)->Open(context_);
  open_ = true;
  watchPaneControls();
}

void PaneHost::closePane() {
  Table(pane_)->Close(context_);
  open_ = false;
}

OSStatus PaneHost::syncTowardTicket() {
  return context_ ? Table(pane_)->Sync(context_, session_.session(), 0) : noErr;
}

OSStatus PaneHost::syncForPrint() {
  if (!context_) return noErr;
  takeDialogSettings();
  return syncTowardTicket();
}

OSStatus PaneHost::copyJobOptions(std::vector<std::pair<std::string, std::string>> *options, std::string *why) {
  options->clear();
  if (!context_) return noErr;
  CFStringRef text = nullptr, reason = nullptr;
  CFIndex size = 0;
  OSStatus status = PMHostCreateJobOptions(session_.printSettings(), &text, &size, &reason);
  if (status != noErr) {
    *why = HostText(reason);
    if (reason) CFRelease(reason);
    return status;
  }
  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(HostText(text).c_str(), 0, &parsed);
  for (int i = 0; i < count; ++i) options->emplace_back(parsed[i].name, parsed[i].value);
  cupsFreeOptions(count, parsed);
  if (text) CFRelease(text);
  return noErr;
}

OSStatus PaneHost::copyCupsSettings(JobOptionList *settings, std::string *why) {
  settings->clear();
  JobOptionList options;
  OSStatus status = copyJobOptions(&options, why);
  if (status == noErr) status = CheckGtkCupsOptions(options, why);
  if (status != noErr) return status;
  for (const auto &o : options) settings->emplace_back(kGtkCupsSettingPrefix + o.first, o.second);
  return noErr;
}

// watchPaneControls: the pane's button turns sensitive again when an exchange
// with the job-parameters application ends.
void PaneHost::watchPaneControls() {
  std::vector<GtkWidget *> widgets;
  CollectWidgets(HIHostGetControlWidget(userPane_), &widgets);
  for (GtkWidget *w : widgets) {
    GObject *object = G_OBJECT(w);
    bool known = false;
    for (GObject *seen : watched_) known = known || seen == object;
    if (known || !GTK_IS_BUTTON(w)) continue;
    g_object_ref(object);
    watched_.push_back(object);
    g_signal_connect(object, "notify::sensitive", G_CALLBACK(OnButtonSensitivity), this);
  }
}

void PaneHost::describeWait(std::string *primary, std::string *secondary) const {
  // In the pane's own language: its tables hold these texts beside the
  // status line's.
  CFBundleRef bundle = pane_.plugIn ? CFPlugInGetBundle(pane_.plugIn) : nullptr;
  auto text = [bundle](CFStringRef key, CFStringRef table) {
    return bundle ? CFBundleCopyLocalizedString(bundle, key, key, table) : static_cast<CFStringRef>(CFRetain(key));
  };
  const std::string label = tabLabel_ ? gtk_label_get_text(GTK_LABEL(tabLabel_)) : "";
  CFStringRef pane = label.empty() ? text(kPDE_TITLE_KEY, kPDE_TITLE_TABLE) : CreateHostString(label);
  const long seconds = exchangeSince_ ? static_cast<long>((g_get_monotonic_time() - exchangeSince_) / 1000000) : 0;
  CFStringRef durationFormat = text(seconds < 60 ? kPDE_TEXT_SECONDS : kPDE_TEXT_MINUTES_SECONDS, kPDE_STATUS_TABLE);
  CFStringRef waited = seconds < 60
                           ? CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, durationFormat, seconds)
                           : CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, durationFormat, seconds / 60,
                                                      seconds % 60);
  CFStringRef stop = text(kPDE_TEXT_STOP_WAITING, kPDE_NIB_TABLE);
  CFStringRef headline = text(kPDE_TEXT_PRINT_WAITS, kPDE_STATUS_TABLE);
  CFStringRef detailFormat = text(kPDE_TEXT_PRINT_WAITS_DETAIL, kPDE_STATUS_TABLE);
  CFStringRef detail = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, detailFormat, pane, waited, stop);
  *primary = HostText(headline);
  *secondary = HostText(detail);
  for (CFStringRef s : {pane, durationFormat, waited, stop, headline, detailFormat, detail})
    if (s) CFRelease(s);
}

void PaneHost::exchangeEnded() {
  if (!context_) return;
  if (syncTowardTicket() != noErr) return;
  // What the ticket now carries is offered to the printer's next dialog.
  std::string why;
  const std::string external = KeptParameters::FromTicket(session_.printSettings(), queue_->displayName);
  if (!external.empty() && !KeptParameters::Shared().keep(queue_->queue, external, &why)) {
    const char *program = g_get_prgname();
    std::fprintf(stderr, "%s: the job parameters cannot be kept for the next dialog: %s\n",
                 program ? program : "chroma", why.c_str());
  }
  giveDialogSettings();
  if (listener_) listener_(false, listenerData_);
}

void PaneHost::takeDialogSettings() {
  if (!dialog_) {
    session_.takeFromDialog(settings_, pageSetup_);
    return;
  }
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog_);
  session_.takeFromDialog(settings, gtk_print_unix_dialog_get_page_setup(dialog_));
  if (settings) g_object_unref(settings);
}

void PaneHost::giveDialogSettings() {
  if (!dialog_) {
    session_.giveToDialog(settings_, pageSetup_);
    return;
  }
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog_);
  GtkPageSetup *pageSetup = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(dialog_));
  if (session_.giveToDialog(settings, pageSetup)) {
    gtk_print_unix_dialog_set_page_setup(dialog_, pageSetup);
    gtk_print_unix_dialog_set_settings(dialog_, settings);
  }
  g_object_unref(pageSetup);
  if (settings) g_object_unref(settings);
}

void PaneHost::OnPrinterChanged(GObject *, GParamSpec *, gpointer self) {
  PaneHost *host = static_cast<PaneHost *>(self);
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(host->dialog_);
  // Setting the dialog's settings selects the same printer again.
  if (printer && host->queue_ && host->queue_->queue == gtk_printer_get_name(printer)) return;
  if (!printer || gtk_printer_is_virtual(printer)) {
    host->detach();
    return;
  }
  host->attach(gtk_printer_get_name(printer));
}

void PaneHost::OnSwitchPage(GtkNotebook *notebook, GtkWidget *page, guint, gpointer self) {
  PaneHost *host = static_cast<PaneHost *>(self);
  if (!host->context_) return;
  if (page == host->tab_) {
    if (!host->open_) host->openPane();
    return;
  }
  if (!host->open_) return;
  // While an exchange runs the dialog stays on the pane.
  if (host->syncTowardTicket() == kPMDontSwitchPDEError) {
    g_signal_stop_emission_by_name(notebook, "switch-page");
    return;
  }
  host->closePane();
}

void PaneHost::OnButtonSensitivity(GObject *widget, GParamSpec *, gpointer self) {
  PaneHost *host = static_cast<PaneHost *>(self);
  if (!gtk_widget_get_sensitive(GTK_WIDGET(widget))) {
    host->exchangeSince_ = g_get_monotonic_time();
    if (host->listener_) host->listener_(true, host->listenerData_);
    return;
  }
  if (host->exchangeEndSource_) return;
  // The pane enables its button while it finishes the exchange: take the
  // result once the event that did it is over.
  host->exchangeEndSource_ = g_idle_add(
      [](gpointer data) -> gboolean {
        PaneHost *h = static_cast<PaneHost *>(data);
        h->exchangeEndSource_ = 0;
        h->exchangeEnded();
        return G_SOURCE_REMOVE;
      },
      host);
}
