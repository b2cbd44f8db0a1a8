// The job options a print dialog's OK leaves until its job is sent. Most
// applications send the job themselves; some (a browser) send it from
// another process they start, whose copy of the module saw no dialog. So
// each OK's options are kept in this process and in a per-user hand-over
// file, one entry per printer and dialog, which the sending process takes
// once: its own entry, else one a dialog of the process that started it
// (or of that one's starter, ...) left. Entries older than
// kPendingLifetimeSeconds are dropped.
//
// The file, $XDG_RUNTIME_DIR/chromapane-gtk/pending (GLib's user runtime
// folder), is the user's alone (folder 0700, file 0600, both checked to be
// the user's own) and is replaced whole under a lock at every change.
//
// GLib only: the module that every GTK application loads uses it. All
// functions run on GTK's main thread.
#ifndef CHROMA_TOOLS_GTKMODULE_PENDINGOPTIONS_H
#define CHROMA_TOOLS_GTKMODULE_PENDINGOPTIONS_H

#include <glib.h>

#include "ModuleLink.h"

enum { kPendingLifetimeSeconds = 600 };

// One dialog's options, as taken for a job.
struct PendingOptions {
  gchar *printer;
  gchar *writer;        // the process of the dialog: "<pid>:<start time>"
  gint64 written;       // g_get_real_time() at the OK
  GPtrArray *names;     // GTK print settings (gchar *)
  GPtrArray *values;
  gchar *primary;       // a refusal when set: the job is held instead
  gchar *secondary;
};

void PendingOptionsFree(PendingOptions *options);

// An OK's options for their printer, in place of the earlier ones this
// process left for it.
void PendingLeave(const ModuleJobOptions *options);

// The printer's options this process left, when no job follows.
void PendingWithdraw(const char *printer);

// The options for a job about to go to printer, taken (no other job gets
// them): this process's own; else, with fromStarters, those a starter
// process left in the hand-over file. NULL when there are none, and then,
// when why is given, *why says (g_free) why the hand-over file could not be
// read, or stays NULL when it was read and held nothing for the job. The
// caller frees the options. An OK whose pane chose no parameters leaves
// options with no names: the job goes without parameters, as chosen.
PendingOptions *PendingTake(const char *printer, gboolean fromStarters, gchar **why = nullptr);

// The hand-over file's path (tests).
gchar *PendingFilePath();

// "<pid>:<start time>" of a process, or NULL when it is gone; its parent's
// pid in *parent when given.
gchar *ProcessIdentity(int pid, int *parent);

#endif
