// What the GTK module and its pane part hand each other. The module itself
// (libchromapane-gtk.so, GLib and GTK only) is what every GTK application
// loads; the pane part (libchromapane-gtk-pane.so, the pane's host adapter
// and the layer) is loaded when the application first shows a print dialog.
// The module keeps the job options each dialog's OK leaves until the job is
// sent, in this process and for the process that sends it.
#ifndef CHROMA_TOOLS_GTKMODULE_MODULELINK_H
#define CHROMA_TOOLS_GTKMODULE_MODULELINK_H

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

// The pane part's one exported function, and where it lies: in the tree's
// lib/chromapane-gtk, which is beside the modules folder when the module
// lies in the tree's lib/gtk-3.0/modules.
#define kModulePaneStartFunction chromapane_gtk_pane_start
#define kModulePaneStart G_STRINGIFY(kModulePaneStartFunction)
#define kModulePaneInTree "lib/chromapane-gtk/libchromapane-gtk-pane.so"
#define kModulePaneBesideModule "../../chromapane-gtk/libchromapane-gtk-pane.so"

// The module's trace prefix, on standard error.
#define kModuleTrace "chromapane-gtk:"

// The job options one dialog's OK leaves for its job: count GTK print
// settings ("cups-<name>" = value; none when the pane chose no parameters,
// or is not offered for a printer whose PPD names it), or a refusal
// (primary set) that holds the job instead.
struct ModuleJobOptions {
  const char *printer;
  guint count;
  const char *const *names;
  const char *const *values;
  const char *primary;
  const char *secondary;
};

struct ModuleLink {
  // Set by the module.
  void (*leave)(const struct ModuleJobOptions *options);  // an OK's options, replacing the printer's earlier ones
  void (*withdraw)(const char *printer);                  // the printer's options, when no job follows
  // Set by the pane part: tells the user about a job held (parent may be NULL).
  void (*tell)(const char *primary, const char *secondary);
};

// Starts the pane part with the print dialog that made the module load it;
// FALSE when it cannot run here (no display).
typedef gboolean (*ModulePaneStartFunction)(struct ModuleLink *link, GtkPrintUnixDialog *firstDialog);

#endif
