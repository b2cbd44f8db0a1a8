// Whether a CUPS queue's PPD names a dialog extension, asked by the GTK
// module for a job its dialog left nothing for. The module reaches libcups
// through the copy GTK's CUPS backend has loaded into the process by then
// (opened here only when a job is sent), so that it loads nothing more into
// every application, and none of its pane part into one that prints
// without a dialog.
#ifndef CHROMA_TOOLS_GTKMODULE_QUEUEEXTENSION_H
#define CHROMA_TOOLS_GTKMODULE_QUEUEEXTENSION_H

#include <glib.h>

// 1 the queue's PPD names one, 0 it does not (or the queue has no PPD), -1
// it cannot be told, with the reason in *why (g_free).
int QueueNamesExtension(const char *queue, gchar **why);

// Whether the text of a PPD file names a dialog extension (a non-empty
// quoted value of its keyword at the start of a line).
gboolean PpdTextNamesExtension(const char *text);

#endif
