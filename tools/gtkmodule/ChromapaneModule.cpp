// The pane in the print dialog of any GTK application: the GTK module every
// application loads. It stays small (GLib and GTK only) until the
// application first shows a print dialog; then it loads its pane part
// (ModulePane.cpp: the pane's host adapter, the layer and the plug-in),
// which gives that dialog and every later one the pane. What stays here is
// the job side: each job about to be sent gets the job options its dialog's
// OK left, whether that dialog was in this process or in the process that
// started it (PendingOptions.h).
//
// Loaded by GTK_MODULES=chromapane-gtk (or GTK3_MODULES) with GTK_PATH
// naming <prefix>/lib/gtk-3.0, or from GTK's own module folder.
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "GtkCupsPrefix.h"
#include "ModuleLink.h"
#include "PaneHostMark.h"
#include "PendingOptions.h"
#include "QueueExtension.h"
#include <PrintCoreHost/PMJobOptionNames.h>

namespace {

// The GTK print settings of a job's external parameters and of its hold.
const char kExternalParamsSetting[] = kGtkCupsSettingPrefix kPMExternalParamsKey;
const char kHoldSetting[] = kGtkCupsSettingPrefix kPMJobHoldUntilOption;
const char kHeldSetting[] = kGtkCupsSettingPrefix kPMHeldForParametersOption;

ModuleLink gLink;
gchar *gModuleFile = nullptr;

// The module's own file (it lies in <root>/lib/gtk-3.0/modules).
gchar *ModuleFile() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&ModuleFile), &info) && info.dli_fname) return g_strdup(info.dli_fname);
  return g_strdup("");
}

// The pane part beside the modules folder, loaded once; NULL when it cannot
// be had (told once).
void *PanePart() {
  static void *pane = nullptr;
  static gboolean tried = FALSE;
  if (tried) return pane;
  tried = TRUE;
  gchar *folder = g_path_get_dirname(gModuleFile);
  gchar *file = g_build_filename(folder, kModulePaneBesideModule, nullptr);
  g_free(folder);
  if (!g_file_test(file, G_FILE_TEST_EXISTS)) {
    // The module in GTK's own folder: the part in the installed tree.
    g_free(file);
    file = g_build_filename(CHROMA_DEFAULT_ROOT, kModulePaneInTree, nullptr);
  }
  pane = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!pane) fprintf(stderr, "%s the pane is not offered: %s\n", kModuleTrace, dlerror());
  g_free(file);
  return pane;
}

// Starts the pane part with the dialog; FALSE when it cannot run (told once).
gboolean StartPanePart(GtkPrintUnixDialog *dialog) {
  void *pane = PanePart();
  ModulePaneStartFunction start =
      pane ? reinterpret_cast<ModulePaneStartFunction>(dlsym(pane, kModulePaneStart)) : nullptr;
  gboolean started = FALSE;
  if (pane && !start)
    fprintf(stderr, "%s the pane is not offered: no start function\n", kModuleTrace);
  else if (start && !(started = start(&gLink, dialog)))
    fprintf(stderr, "%s the pane is not offered: no display\n", kModuleTrace);
  return started;
}

// Every widget shown, until the first print dialog that another host does
// not serve already: then the pane part, which watches every later dialog
// itself. The hook ends either way once the part was tried.
gboolean OnShow(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  GObject *instance = G_OBJECT(g_value_get_object(&params[0]));
  if (!GTK_IS_PRINT_UNIX_DIALOG(instance)) return TRUE;
  if (g_object_get_data(instance, kPaneHostDialogKey)) {
    fprintf(stderr, "%s the print dialog has its application's own pane\n", kModuleTrace);
    return TRUE;
  }
  StartPanePart(GTK_PRINT_UNIX_DIALOG(instance));
  return FALSE;
}

// Holds the job until its parameters are chosen: marked as a hold of ours
// (the job watcher asks for them; the mark's words say why), told on
// standard error and, where the pane part shows GTK's messages, in one.
void HoldJob(GtkPrintSettings *settings, const char *printer, const char *primary, const char *secondary,
             const char *reason) {
  gtk_print_settings_set(settings, kHoldSetting, kPMJobHoldUntilIndefinite);
  gtk_print_settings_set(settings, kHeldSetting, reason);
  fprintf(stderr, "%s job held on %s: %s %s\n", kModuleTrace, printer, primary, secondary);
  gchar *told = g_strdup_printf("%s\nThe job is held on %s until its job parameters are chosen.", secondary, printer);
  if (gLink.tell) gLink.tell(primary, told);
  g_free(told);
}

// A job whose dialog left nothing for it (the hand-over file could not be
// read, or no dialog of this process or of its starters chose anything):
// held when its queue's PPD names the pane, whose job must not go without
// the parameters a dialog may have chosen.
void HoldUnknownJob(GtkPrintSettings *settings, GtkPrinter *printer, const char *name, const char *unreadable) {
  // Printers of GTK's other backends (a file) are no queues of the scheduler.
  GtkPrintBackend *backend = gtk_printer_get_backend(printer);
  if (!backend || strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendCups") != 0) return;
  gchar *why = nullptr;
  const int named = QueueNamesExtension(name, &why);
  if (named == 0) {
    g_free(why);
    return;
  }
  gchar *reason;
  if (unreadable)
    reason = g_strdup_printf("The print dialog's job parameters could not be handed to the process that sent the "
                             "job: %s.", unreadable);
  else if (named > 0)
    reason = g_strdup("No print dialog of the process that sent the job, nor of the processes that started it, "
                      "left job parameters for it.");
  else
    reason = g_strdup_printf("Whether the printer takes job parameters could not be told: %s.",
                             why);
  HoldJob(settings, name, "The job is held until its job parameters are chosen.", reason, reason);
  g_free(reason);
  g_free(why);
}

// Every print job about to be sent: the job options its dialog's OK left
// go into its settings. A job whose settings carry the parameters already
// (a previewer's) takes nothing another process left. A job to a queue of
// the pane for which nothing was left is held (HoldUnknownJob).
gboolean OnJobStatus(GSignalInvocationHint *, guint, const GValue *params, gpointer) {
  GtkPrintJob *job = GTK_PRINT_JOB(g_value_get_object(&params[0]));
  if (gtk_print_job_get_status(job) != GTK_PRINT_STATUS_SENDING_DATA) return TRUE;
  GtkPrinter *printer = gtk_print_job_get_printer(job);
  if (!printer) return TRUE;
  const char *name = gtk_printer_get_name(printer);
  GtkPrintSettings *settings = gtk_print_job_get_settings(job);
  const gboolean carried = gtk_print_settings_get(settings, kExternalParamsSetting) != nullptr;
  gchar *unreadable = nullptr;
  PendingOptions *options = PendingTake(name, !carried, &unreadable);
  if (!options) {
    if (!carried) HoldUnknownJob(settings, printer, name, unreadable);
    g_free(unreadable);
    return TRUE;
  }
  if (options->primary) {
    HoldJob(settings, name, options->primary, options->secondary ? options->secondary : "", options->primary);
  } else {
    for (guint i = 0; i < options->names->len; ++i)
      gtk_print_settings_set(settings, static_cast<const char *>(options->names->pdata[i]),
                             static_cast<const char *>(options->values->pdata[i]));
    // With its parameters (or none, as its pane chose) the job prints at
    // once on a queue that holds new jobs for the job watcher, unless the
    // dialog asked for a hold.
    if (!gtk_print_settings_get(settings, kHoldSetting)) gtk_print_settings_set(settings, kHoldSetting, kPMJobHoldUntilNoHold);
    gchar *own = g_strdup_printf("%d:", static_cast<int>(getpid()));
    if (g_str_has_prefix(options->writer, own))
      fprintf(stderr, "%s %u job options for %s\n", kModuleTrace, options->names->len, name);
    else
      fprintf(stderr, "%s %u job options for %s, left by the print dialog of process %.*s\n", kModuleTrace,
              options->names->len, name, static_cast<int>(strcspn(options->writer, ":")), options->writer);
    g_free(own);
  }
  PendingOptionsFree(options);
  return TRUE;
}

void AddHook(GType type, const char *signal, GSignalEmissionHook hook) {
  g_type_class_ref(type);  // kept: the hooks live as long as the process
  g_signal_add_emission_hook(g_signal_lookup(signal, type), 0, hook, nullptr, nullptr);
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void gtk_module_init(gint *, gchar ***) {
  gModuleFile = ModuleFile();
  gLink.leave = PendingLeave;
  gLink.withdraw = PendingWithdraw;
  AddHook(GTK_TYPE_WIDGET, "show", OnShow);
  AddHook(GTK_TYPE_PRINT_JOB, "status-changed", OnJobStatus);
}

}  // extern "C"
