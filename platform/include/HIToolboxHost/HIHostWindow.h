/* Host side of the window layer: a GTK program that owns its windows (the
 * print dialog) lets plug-ins use them as Carbon windows and user panes.
 *
 * HIHostCreateWindow wraps the program's GtkWindow as a WindowRef: its
 * activation and close requests reach handlers installed on the window's
 * event target (kEventWindowActivated, kEventWindowDeactivated,
 * kEventWindowClose; kEventWindowClosed when the GtkWindow is destroyed).
 * The GtkWindow stays the program's: DisposeWindow, or a close request no
 * handler takes, does not destroy it (the program's own delete-event
 * handling goes on). HIHostCreateUserPane adds a user pane to one of the
 * program's containers: controls embedded into it (EmbedControl) show there.
 *
 * Calling either also joins the layer's event loop to GTK's main context:
 * while the program sits in gtk_main or gtk_dialog_run, events posted to the
 * main queue (from any thread) are dispatched, and the main run loop's
 * sources (socket streams) are served. HIHostAttachEventLoop does only that. */
#ifndef CHROMA_HITOOLBOXHOST_HIHOSTWINDOW_H
#define CHROMA_HITOOLBOXHOST_HIHOSTWINDOW_H

#include <HIToolbox/MacWindows.h>

#include <gtk/gtk.h>

CF_EXTERN_C_BEGIN

/* Joins the layer's event loop to GTK's (main thread; GTK initialised by the
 * program). noErr, or windowManagerInternalErr without a display. */
CF_EXPORT OSStatus HIHostAttachEventLoop(void);

/* A WindowRef for the program's window (the caller releases it with
 * DisposeWindow or CFRelease; the GtkWindow lives on). A window already
 * wrapped: the same reference, retained again. */
CF_EXPORT OSStatus HIHostCreateWindow(GtkWindow *window, WindowRef *outWindow);

/* A user pane in the program's container, which must sit in the wrapped
 * window. bounds: where the pane lies in the window's coordinates (the pane
 * asks for that size). The pane belongs to the window. */
CF_EXPORT OSStatus HIHostCreateUserPane(WindowRef window, GtkContainer *container, const Rect *bounds,
                                        ControlRef *outPane);

/* Removes a user pane of HIHostCreateUserPane with the controls embedded in
 * it (a pane plug-in that went away leaves nothing behind). */
CF_EXPORT void HIHostDisposeUserPane(ControlRef pane);
/* The GTK widgets behind a window and a control (not retained), or null. */
CF_EXPORT GtkWindow *HIHostGetGtkWindow(WindowRef window);
CF_EXPORT GtkWidget *HIHostGetControlWidget(ControlRef control);

CF_EXTERN_C_END

#endif
