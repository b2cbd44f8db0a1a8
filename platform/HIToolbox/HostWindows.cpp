// Host side: a GTK program's own windows and containers as Carbon windows
// and user panes.
#include <HIToolboxHost/HIHostWindow.h>

#include "HIToolbox/WindowsInternal.h"

using namespace hitoolbox;

// ---------------------------------------------------------------- HIHostAttachEventLoop
OSStatus HIHostAttachEventLoop(void) { return EnsureDisplay() ? static_cast<OSStatus>(noErr) : static_cast<OSStatus>(windowManagerInternalErr); }

// ---------------------------------------------------------------- HIHostCreateWindow
OSStatus HIHostCreateWindow(GtkWindow *window, WindowRef *outWindow) {
  if (!outWindow) return paramErr;
  *outWindow = nullptr;
  if (!window || !GTK_IS_WINDOW(window)) return paramErr;
  if (!EnsureDisplay()) return windowManagerInternalErr;
  Window *w = FindWindow(GTK_WIDGET(window));
  if (w)
    w->retain();
  else
    w = NewHostWindow(window);
  *outWindow = ToRef(w);
  return noErr;
}

// ---------------------------------------------------------------- HIHostCreateUserPane
OSStatus HIHostCreateUserPane(WindowRef window, GtkContainer *container, const Rect *bounds, ControlRef *outPane) {
  if (!outPane) return paramErr;
  *outPane = nullptr;
  Window *w = AsWindow(window);
  if (!w || !w->gtk || !w->host) return errInvalidWindowRef;
  if (!container || !GTK_IS_CONTAINER(container) || !bounds) return paramErr;
  Control *pane = NewControl(ControlKind::UserPane);
  pane->bounds = *bounds;
  pane->placedByHost = true;
  gtk_widget_set_size_request(pane->widget, bounds->right - bounds->left, bounds->bottom - bounds->top);
  gtk_container_add(container, pane->widget);
  AddChild(w->root, pane);
  CFRelease(static_cast<cf::Object *>(pane));  // the window's root holds it
  *outPane = ToRef(pane);
  return noErr;
}

// ---------------------------------------------------------------- HIHostDisposeUserPane
void HIHostDisposeUserPane(ControlRef pane) {
  Control *c = AsControl(pane);
  if (c && c->placedByHost) DisposeChild(c);
}

// ---------------------------------------------------------------- HIHostGetGtkWindow
GtkWindow *HIHostGetGtkWindow(WindowRef window) {
  Window *w = AsWindow(window);
  return w && w->gtk ? GTK_WINDOW(w->gtk) : nullptr;
}

// ---------------------------------------------------------------- HIHostGetControlWidget
GtkWidget *HIHostGetControlWidget(ControlRef control) {
  Control *c = AsControl(control);
  return c ? c->widget : nullptr;
}
