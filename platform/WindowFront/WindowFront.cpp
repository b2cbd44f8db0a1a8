// Window front on X11: the window of a component's view, window levels,
// ordering in front and making key.
//
// A view is the X11 platform part of a locked JAWT drawing surface (the
// toolkit's display connection and the component's drawable). Its window is
// the top-level window above the drawable (the child of the root window);
// the client window is the one that carries WM_STATE, which is the top-level
// window itself when no window manager has reparented it. A window manager
// puts a window in its frame before it sets WM_STATE, and the toolkit tells
// the window opened without waiting for either: until then the client window
// is the highest window above the drawable that carries WM_CLASS (which the
// application sets on its top-level window before mapping it; a manager's
// frame has none). The frame itself is never taken for the client: focus
// set on it would be the manager's own window focused, which it does not
// count as any client having the focus. Every call runs while the caller
// holds the drawing-surface lock, which is the toolkit's lock on its display
// connection.
//
// What is relied on (measured under bare Xvfb and with window managers):
//  - XRaiseWindow on the top-level window restacks it; _NET_WM_STATE_ABOVE
//    and _NET_ACTIVE_WINDOW mean something only with a window manager, so
//    they are sent only when _NET_SUPPORTING_WM_CHECK is on the root;
//  - AWT windows set WM_HINTS input=False and list WM_TAKE_FOCUS, so focus
//    is handed over with a WM_PROTOCOLS/WM_TAKE_FOCUS client message
//    (XSetInputFocus alone leaves a Java frame unfocused); windows that do
//    not take part in that protocol get XSetInputFocus.
#include <WindowFront/WindowFront.h>

#include <jawt.h>
#include <jawt_md.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <map>
#include <mutex>
#include <utility>

struct __NSWindow {
  Display *display;
  Window topLevel;  // child of the root
  Window client;    // carries WM_STATE (the top level without a window manager)
  Window root;
  CGWindowLevel level;
};

namespace {

// Window records live as long as the process, like the toolkit's windows.
std::mutex gWindowsMutex;
std::map<std::pair<Display *, Window>, __NSWindow *> gWindows;

Atom Intern(Display *display, const char *name) { return XInternAtom(display, name, False); }

bool HasProperty(Display *display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                  &after, &data);
  if (data) XFree(data);
  return status == Success && type != None;
}

// A window manager that follows the extended hints runs.
bool WindowManagerRuns(Display *display, Window root) {
  return HasProperty(display, root, Intern(display, "_NET_SUPPORTING_WM_CHECK"));
}

bool ListsProtocol(Display *display, Window window, Atom protocol) {
  Atom *protocols = nullptr;
  int count = 0;
  bool listed = false;
  if (XGetWMProtocols(display, window, &protocols, &count)) {
    for (int i = 0; i < count; ++i) listed = listed || protocols[i] == protocol;
    XFree(protocols);
  }
  return listed;
}

// A client message about `window` to the root, as the extended hints ask.
void SendToRoot(__NSWindow *window, const char *type, long l0, long l1, long l2, long l3) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.display = window->display;
  event.xclient.window = window->client;
  event.xclient.message_type = Intern(window->display, type);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  XSendEvent(window->display, window->root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

}  // namespace

// CGWindowLevelForKey: the level of each kind of window.
CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key) {
  switch (key) {
    case kCGBaseWindowLevelKey: return INT32_MIN;
    case kCGMinimumWindowLevelKey: return INT32_MIN + 1;
    case kCGDesktopWindowLevelKey: return INT32_MIN + 21;
    case kCGBackstopMenuLevelKey: return -20;
    case kCGNormalWindowLevelKey: return 0;
    case kCGFloatingWindowLevelKey: return 3;
    case kCGTornOffMenuWindowLevelKey: return 3;
    case kCGDockWindowLevelKey: return 20;
    case kCGMainMenuWindowLevelKey: return 24;
    case kCGStatusWindowLevelKey: return 25;
    case kCGModalPanelWindowLevelKey: return 8;
    case kCGPopUpMenuWindowLevelKey: return 101;
    case kCGDraggingWindowLevelKey: return 500;
    case kCGScreenSaverWindowLevelKey: return 1000;
    case kCGMaximumWindowLevelKey: return INT32_MAX - 16;
    case kCGOverlayWindowLevelKey: return 102;
    case kCGHelpWindowLevelKey: return 200;
    case kCGUtilityWindowLevelKey: return 19;
    case kCGDesktopIconWindowLevelKey: return INT32_MIN + 41;
    case kCGCursorWindowLevelKey: return INT32_MAX - 17;
    case kCGAssistiveTechHighWindowLevelKey: return 1500;
    default: return 0;
  }
}

// NSViewFromDrawingSurfacePlatformInfo: the X11 surface part is the view.
NSViewRef NSViewFromDrawingSurfacePlatformInfo(void *platformInfo) {
  return static_cast<NSViewRef>(platformInfo);
}

// NSViewWindow: walk up from the drawable to the child of the root.
NSWindowRef NSViewWindow(NSViewRef view) {
  if (!view) return nullptr;
  const JAWT_X11DrawingSurfaceInfo *surface = reinterpret_cast<const JAWT_X11DrawingSurfaceInfo *>(view);
  Display *display = surface->display;
  Window window = surface->drawable;
  if (!display || window == None) return nullptr;

  Atom wmState = Intern(display, "WM_STATE");
  Window root = None, client = None, named = None;
  for (;;) {
    Window parent = None;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return nullptr;
    if (children) XFree(children);
    if (client == None && HasProperty(display, window, wmState)) client = window;
    if (HasProperty(display, window, XA_WM_CLASS)) named = window;  // the highest one so far
    if (parent == None) return nullptr;  // the drawable is the root itself
    if (parent == root) break;
    window = parent;
  }
  // Not managed (yet): the application's own top-level window.
  if (client == None) client = named != None ? named : window;

  std::lock_guard<std::mutex> guard(gWindowsMutex);
  __NSWindow *&record = gWindows[std::make_pair(display, window)];
  if (!record) record = new __NSWindow{display, window, client, root, CGWindowLevelForKey(kCGNormalWindowLevelKey)};
  record->client = client;  // the id may have been reused since
  record->root = root;
  return record;
}

// NSWindowSetLevel: above ordinary windows through the window manager.
void NSWindowSetLevel(NSWindowRef window, CGWindowLevel level) {
  if (!window) return;
  window->level = level;
  if (WindowManagerRuns(window->display, window->root)) {
    const long add = 1, remove = 0, fromApplication = 1;
    Atom above = Intern(window->display, "_NET_WM_STATE_ABOVE");
    SendToRoot(window, "_NET_WM_STATE", level > CGWindowLevelForKey(kCGNormalWindowLevelKey) ? add : remove,
               static_cast<long>(above), 0, fromApplication);
  }
  XFlush(window->display);
}

// NSWindowOrderFrontRegardless: raise the top-level window.
void NSWindowOrderFrontRegardless(NSWindowRef window) {
  if (!window) return;
  XRaiseWindow(window->display, window->topLevel);
  XFlush(window->display);
}

// NSWindowMakeKeyAndOrderFront: raise, then hand the keyboard focus over.
void NSWindowMakeKeyAndOrderFront(NSWindowRef window, const void *sender) {
  (void)sender;
  if (!window) return;
  Display *display = window->display;
  XRaiseWindow(display, window->topLevel);
  if (WindowManagerRuns(display, window->root)) {
    const long fromPager = 2;  // a request the window manager honours as the user's
    SendToRoot(window, "_NET_ACTIVE_WINDOW", fromPager, CurrentTime, 0, 0);
  }
  Atom protocols = Intern(display, "WM_PROTOCOLS");
  Atom takeFocus = Intern(display, "WM_TAKE_FOCUS");
  if (ListsProtocol(display, window->client, takeFocus)) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window->client;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(takeFocus);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window->client, False, NoEventMask, &event);
  } else {
    XSetInputFocus(display, window->client, RevertToParent, CurrentTime);
  }
  XSync(display, False);
}
