// The GTK module's pane part, loaded when the application first shows a
// print dialog: every GtkPrintUnixDialog gets a PaneHost (the same dialog
// adapter chroma-print uses); Print is held back while an exchange with the
// job-parameters application runs and refused visibly when the job options
// cannot travel; an OK leaves the options for the job with the module
// (ChromapaneModule.cpp), and a print preview gets them in the print
// settings GTK hands the previewer.
#include <HIToolboxHost/HIHostWindow.h>
#include <PrintCoreHost/PMHostSession.h>
#include <PrintCoreHost/PMJobOptionNames.h>
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "CupsSettings.h"
#include "HostPlace.h"
#include "ModuleLink.h"
#include "PaneHost.h"
#include "PaneHostMark.h"
#include "testing/LiveObjects.h"

namespace {

const char kStateKey[] = "chromapane-dialog-state";
const char kHoldSetting[] = kGtkCupsSettingPrefix kPMJobHoldUntilOption;
const char kHeldSetting[] = kGtkCupsSettingPrefix kPMHeldForParametersOption;
const char kTrace[] = kModuleTrace;

// What one OK (or preview) of a dialog with a pane leads to: the job's
// settings, or the reason it is refused.
struct Verdict {
  std::string printer;
  JobOptionList settings;  // "cups-<name>" = value
  std::string primary, secondary;  // a refusal when primary is set
};

ModuleLink *gLink = nullptr;
std::string gRoot;

// Verdicts of previews not yet started (GTK's main thread only).
std::list<Verdict> gPreviews;

// One print dialog of the application.
struct DialogState {
  GtkPrintUnixDialog *dialog = nullptr;
  PaneHost *host = nullptr;
  GtkWidget *printButton = nullptr;  // the dialog's own OK button
  bool printHeld = false;            // an exchange runs: Print stays insensitive
  CFIndex liveAtOpen = 0;
  std::string printer;               // the selected printer last told
  Verdict refused;                   // the last response's refusal, when primary is set
};

// The pane part's own file: it lies in <root>/lib/chromapane-gtk.
std::string PanePartFile() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&PanePartFile), &info) && info.dli_fname) return info.dli_fname;
  return "";
}

DialogState *StateOf(gpointer instance) {
  return static_cast<DialogState *>(g_object_get_data(G_OBJECT(instance), kStateKey));
}

// The verdict left with the module for the job.
void Leave(const Verdict &verdict) {
  std::vector<const char *> names, values;
  for (const auto &s : verdict.settings) {
    names.push_back(s.first.c_str());
    values.push_back(s.second.c_str());
  }
  ModuleJobOptions options = {verdict.printer.c_str(), static_cast<guint>(names.size()), names.data(),
                              values.data(),
                              verdict.primary.empty() ? nullptr : verdict.primary.c_str(),
                              verdict.primary.empty() ? nullptr : verdict.secondary.c_str()};
  gLink->leave(&options);
}

void TellHeld(const char *primary, const char *secondary) {
  Tell(nullptr, GTK_MESSAGE_ERROR, primary, secondary ? secondary : "", false);
}

// GTK may make Print sensitive again (printer details arriving): it stays
// held while the exchange runs.
void OnPrintSensitivity(GObject *button, GParamSpec *, gpointer data) {
  DialogState *state = static_cast<DialogState *>(data);
  if (state->printHeld && gtk_widget_get_sensitive(GTK_WIDGET(button)))
    gtk_widget_set_sensitive(GTK_WIDGET(button), FALSE);
}

// Which printer is selected and whether it has a pane, once per printer.
void TellPrinter(DialogState *state) {
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(state->dialog);
  if (!printer || state->printer == gtk_printer_get_name(printer)) return;
  state->printer = gtk_printer_get_name(printer);
  std::fprintf(stderr, "%s printer %s: %s\n", kTrace, state->printer.c_str(),
               state->host->hasPane() ? "pane" : "no pane");
}

void OnPrinterChanged(GObject *, GParamSpec *, gpointer data) { TellPrinter(static_cast<DialogState *>(data)); }

void OnExchange(bool running, void *data) {
  DialogState *state = static_cast<DialogState *>(data);
  std::fprintf(stderr, "%s exchange %s\n", kTrace, running ? "running: Print held back" : "ended");
  state->printHeld = running;
  if (state->printButton) gtk_widget_set_sensitive(state->printButton, !running);
}

// Print (OK) and Print Preview (Apply).
bool PrintsOrPreviews(gint response) { return response == GTK_RESPONSE_OK || response == GTK_RESPONSE_APPLY; }

// Our handler of the dialog's response: it stops a refused Print or
// preview before the application sees it (when it runs first).
void OnResponse(GtkDialog *dialog, gint response, gpointer data) {
  DialogState *state = static_cast<DialogState *>(data);
  if (!PrintsOrPreviews(response) || state->refused.primary.empty()) return;
  g_signal_stop_emission_by_name(dialog, "response");
  Tell(GTK_WINDOW(dialog), GTK_MESSAGE_ERROR, state->refused.primary, state->refused.secondary, false);
  if (response == GTK_RESPONSE_OK) gLink->withdraw(state->refused.printer.c_str());
  state->refused = Verdict();
}

void OnDestroy(GtkWidget *widget, gpointer data) {
  DialogState *state = static_cast<DialogState *>(data);
  g_signal_handlers_disconnect_by_data(widget, state);
  if (state->printButton) {
    g_signal_handlers_disconnect_by_data(state->printButton, state);
    g_object_unref(state->printButton);
  }
  delete state->host;
  g_object_set_data(G_OBJECT(widget), kStateKey, nullptr);
  std::fprintf(stderr, "%s print dialog closed: %ld live objects (%ld when it opened)\n", kTrace,
               static_cast<long>(CFTestingLiveObjectCount()), static_cast<long>(state->liveAtOpen));
  delete state;
}

// A print dialog seen for the first time gets its host, unless the
// application hosts the pane in it itself.
void HostDialog(GObject *instance) {
  if (!GTK_IS_PRINT_UNIX_DIALOG(instance) || StateOf(instance)) return;
  if (g_object_get_data(instance, kPaneHostDialogKey)) {
    std::fprintf(stderr, "%s the print dialog has its application's own pane\n", kTrace);
    return;
  }
  DialogState *state = new DialogState();
  state->dialog = GTK_PRINT_UNIX_DIALOG(instance);
  state->liveAtOpen = CFTestingLiveObjectCount();
  g_object_set_data(instance, kStateKey, state);
  // Connected before the host wraps the dialog: the pane goes while its
  // user pane is still there (the window layer removes a destroyed window's
  // controls in its own handler).
  g_signal_connect(instance, "destroy", G_CALLBACK(OnDestroy), state);
  state->host = new PaneHost(state->dialog, gRoot);
  state->host->setExchangeListener(OnExchange, state);
  GtkWidget *print = gtk_dialog_get_widget_for_response(GTK_DIALOG(instance), GTK_RESPONSE_OK);
  if (print) {
    state->printButton = GTK_WIDGET(g_object_ref(print));
    g_signal_connect(print, "notify::sensitive", G_CALLBACK(OnPrintSensitivity), state);
  }
  // After the host's own handler, which attaches the printer's pane.
  g_signal_connect(instance, "notify::selected-printer", G_CALLBACK(OnPrinterChanged), state);
  TellPrinter(state);
  g_signal_connect(instance, "response", G_CALLBACK(OnResponse), state);
}

gboolean OnShow(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  HostDialog(G_OBJECT(g_value_get_object(&params[0])));
  return TRUE;
}

// The pane's last Sync and the job options, or the refusal.
Verdict Judge(DialogState *state) {
  Verdict verdict;
  verdict.printer = state->host->queue();
  if (state->host->syncForPrint() == kPMDontSwitchPDEError) {
    state->host->describeWait(&verdict.primary, &verdict.secondary);
    return verdict;
  }
  std::string why;
  OSStatus refused = state->host->copyCupsSettings(&verdict.settings, &why);
  if (refused != noErr) {
    verdict.settings.clear();
    verdict.primary = "The job parameters cannot be sent with this job.";
    verdict.secondary = why + " (" + std::to_string(refused) + ")";
  }
  return verdict;
}

// Every dialog response, before any handler: on Print the job options left
// with the module until the job is sent; on Print Preview kept for the
// preview about to start.
gboolean OnAnyResponse(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  GObject *instance = G_OBJECT(g_value_get_object(&params[0]));
  DialogState *state = StateOf(instance);
  const gint response = g_value_get_int(&params[1]);
  if (!state || !PrintsOrPreviews(response)) return TRUE;
  if (!state->host->hasPane()) {
    // A printer whose PPD names the pane that is not offered for it: its
    // job goes without parameters, as the pane's rules say, and the process
    // that sends it is told so rather than left knowing nothing.
    if (response == GTK_RESPONSE_OK && state->host->namesExtension()) {
      Verdict none;
      none.printer = state->host->queue();
      Leave(none);
    }
    return TRUE;
  }
  Verdict verdict = Judge(state);
  state->refused = verdict.primary.empty() ? Verdict() : verdict;
  if (response == GTK_RESPONSE_OK) {
    Leave(verdict);
    return TRUE;
  }
  gPreviews.remove_if([&](const Verdict &v) { return v.printer == verdict.printer; });
  gPreviews.push_back(verdict);
  return TRUE;
}

// A print preview about to start: the options of its dialog go into the
// print settings GTK hands the previewer, whose job then carries them. A
// refusal the application went past holds the previewer's job.
gboolean OnPreview(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  GtkPrintOperation *operation = GTK_PRINT_OPERATION(g_value_get_object(&params[0]));
  GtkPrintSettings *settings = gtk_print_operation_get_print_settings(operation);
  const char *printer = settings ? gtk_print_settings_get_printer(settings) : nullptr;
  if (!printer) return TRUE;
  for (auto v = gPreviews.begin(); v != gPreviews.end(); ++v) {
    if (v->printer != printer) continue;
    if (!v->primary.empty()) {
      gtk_print_settings_set(settings, kHoldSetting, kPMJobHoldUntilIndefinite);
      gtk_print_settings_set(settings, kHeldSetting, v->primary.c_str());
      std::fprintf(stderr, "%s the preview's job will be held on %s: %s\n", kTrace, printer, v->primary.c_str());
    } else {
      for (const auto &s : v->settings) gtk_print_settings_set(settings, s.first.c_str(), s.second.c_str());
      // With its parameters the previewer's job prints at once on a queue
      // that holds new jobs for the job watcher.
      if (!gtk_print_settings_get(settings, kHoldSetting)) gtk_print_settings_set(settings, kHoldSetting, kPMJobHoldUntilNoHold);
      std::fprintf(stderr, "%s %zu job options for the preview on %s\n", kTrace, v->settings.size(), printer);
    }
    gPreviews.erase(v);
    break;
  }
  return TRUE;
}

// What is left when the application ends, once every pane's threads have
// long finished.
void TellLiveObjectsAtExit() {
  std::fprintf(stderr, "%s %ld live objects at exit\n", kTrace, static_cast<long>(CFTestingLiveObjectCount()));
}

void AddHook(GType type, const char *signal, GSignalEmissionHook hook) {
  g_type_class_ref(type);  // kept: the hooks live as long as the process
  g_signal_add_emission_hook(g_signal_lookup(signal, type), 0, hook, nullptr, nullptr);
}

}  // namespace

extern "C" {

G_MODULE_EXPORT gboolean kModulePaneStartFunction(ModuleLink *link, GtkPrintUnixDialog *firstDialog) {
  if (HIHostAttachEventLoop() != noErr) return FALSE;  // no display: nothing to show a pane in
  gLink = link;
  link->tell = TellHeld;
  gRoot = InstallRootAbove(PanePartFile(), 2, CHROMA_DEFAULT_ROOT);
  AddHook(GTK_TYPE_WIDGET, "show", OnShow);
  AddHook(GTK_TYPE_DIALOG, "response", OnAnyResponse);
  AddHook(GTK_TYPE_PRINT_OPERATION, "preview", OnPreview);
  std::atexit(TellLiveObjectsAtExit);
  HostDialog(G_OBJECT(firstDialog));
  return TRUE;
}

}  // extern "C"
