// The X11 side of the window layer's GDK windows (kept apart: Xlib's names
// would clash with the layer's).
#include "HIToolbox/WindowsInternal.h"

#include <gdk/gdkx.h>

#include <vector>

namespace hitoolbox {

void GiveUpKeyboardFocus(GdkWindow *surface) {
  if (!GDK_IS_X11_WINDOW(surface)) return;
  Display *display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(display);
}

namespace {

struct InputWatch {
  void (*onInput)(void *);
  void *data;
};

GdkFilterReturn OnXEvent(GdkXEvent *xevent, GdkEvent *, gpointer info) {
  const XEvent *e = static_cast<const XEvent *>(xevent);
  if (e->type == ButtonPress || e->type == KeyPress) {
    const InputWatch *watch = static_cast<const InputWatch *>(info);
    watch->onInput(watch->data);
  }
  return GDK_FILTER_CONTINUE;
}

std::vector<InputWatch *> &Watches() {
  static std::vector<InputWatch *> watches;
  return watches;
}

}  // namespace

void WatchInput(GdkWindow *surface, void (*onInput)(void *data), void *data) {
  InputWatch *watch = new InputWatch{onInput, data};
  Watches().push_back(watch);
  gdk_window_add_filter(surface, OnXEvent, watch);
}

void StopWatchingInput(GdkWindow *surface, void (*onInput)(void *data), void *data) {
  auto &watches = Watches();
  for (auto it = watches.begin(); it != watches.end(); ++it) {
    if ((*it)->onInput != onInput || (*it)->data != data) continue;
    if (surface) gdk_window_remove_filter(surface, OnXEvent, *it);
    delete *it;
    watches.erase(it);
    return;
  }
}

bool IsOnScreen(GdkWindow *surface) {
  if (!GDK_IS_X11_WINDOW(surface)) return false;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface)), gdk_x11_window_get_xid(surface),
                            &attributes))
    return false;
  return attributes.map_state == IsViewable;
}

unsigned long XWindowOf(GdkWindow *surface) {
  return GDK_IS_X11_WINDOW(surface) ? gdk_x11_window_get_xid(surface) : 0;
}

}  // namespace hitoolbox
