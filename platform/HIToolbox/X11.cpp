// The X11 side of the window layer's GDK windows (kept apart: Xlib's names
// would clash with the layer's).
#include "HIToolbox/WindowsInternal.h"

#include <gdk/gdkx.h>

namespace hitoolbox {

void GiveUpKeyboardFocus(GdkWindow *surface) {
  if (!GDK_IS_X11_WINDOW(surface)) return;
  Display *display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(display);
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
