// Windows on GtkWindow: showing, ordering and activation, bounds, titles,
// properties, the application's window list, and the events a window's
// handlers see (activated, deactivated, close request, closed).
#include <HIToolbox/MacWindows.h>

#include "Carbon/EventsInternal.h"
#include "HIToolbox/WindowsInternal.h"

#include <algorithm>
#include <cstring>

namespace hitoolbox {

Window::Window() : cf::Object(kTypeWindow) { target = carbon::NewEventTarget(GetApplicationEventTarget()); }

namespace {
void Detach(Window *w);
}  // namespace

Window::~Window() {
  // Released without DisposeWindow (a host's last reference, or CFRelease).
  if (gtk) Detach(this);
  if (root) CFRelease(static_cast<cf::Object *>(root));
  carbon::DisposeEventTarget(target);
}

Window *AsWindow(WindowRef ref) { return cf::As<Window>(ref, kTypeWindow); }

std::vector<Window *> &WindowList() {
  static std::vector<Window *> list;
  return list;
}

void MoveToFront(Window *w) {
  auto &list = WindowList();
  auto it = std::find(list.begin(), list.end(), w);
  if (it == list.end()) return;
  list.erase(it);
  list.insert(list.begin(), w);
}

void MoveToBack(Window *w) {
  auto &list = WindowList();
  auto it = std::find(list.begin(), list.end(), w);
  if (it == list.end()) return;
  list.erase(it);
  list.push_back(w);
}

Window *FindWindow(GtkWidget *gtk) {
  for (Window *w : WindowList())
    if (w->gtk == gtk) return w;
  return nullptr;
}

OSStatus SendWindowEvent(Window *w, UInt32 kind) {
  EventRef event = nullptr;
  OSStatus status = CreateEvent(nullptr, kEventClassWindow, kind, 0, kEventAttributeNone, &event);
  if (status != noErr) return status;
  WindowRef ref = ToRef(w);
  SetEventParameter(event, kEventParamDirectObject, typeWindowRef, sizeof ref, &ref);
  status = SendEventToEventTarget(event, w->target);
  ReleaseEvent(event);
  return status;
}

OSStatus SendCommand(EventTargetRef target, UInt32 command, UInt32 attributes, UInt16 menuItem) {
  EventRef event = nullptr;
  OSStatus status = CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &event);
  if (status != noErr) return status;
  HICommand hc;
  std::memset(&hc, 0, sizeof hc);
  hc.attributes = attributes;
  hc.commandID = command;
  hc.menu.menuItemIndex = menuItem;
  SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof hc, &hc);
  status = SendEventToEventTarget(event, target);
  ReleaseEvent(event);
  return status;
}

namespace {

// The window system made the window active or took that away. After the
// window stepped back, an activation waits for a person's input.
void OnActiveChanged(GObject *, GParamSpec *, gpointer data) {
  Window *w = static_cast<Window *>(data);
  if (!w->gtk) return;
  CFRetain(static_cast<cf::Object *>(w));
  const bool active = gtk_window_is_active(GTK_WINDOW(w->gtk));
  if (active) MoveToFront(w);
  if (!active || !w->steppedBack) SendWindowEvent(w, active ? kEventWindowActivated : kEventWindowDeactivated);
  CFRelease(static_cast<cf::Object *>(w));
}

// A person pressed a key or a button in a window that stepped back: the
// activation the window manager gave it is theirs, told once the press has
// been handled.
void OnPersonInput(Window *w) {
  if (!w->steppedBack) return;
  w->steppedBack = false;
  CFRetain(static_cast<cf::Object *>(w));
  g_idle_add(
      [](gpointer info) -> gboolean {
        Window *window = static_cast<Window *>(info);
        if (window->gtk && gtk_window_is_active(GTK_WINDOW(window->gtk)))
          SendWindowEvent(window, kEventWindowActivated);
        CFRelease(static_cast<cf::Object *>(window));
        return G_SOURCE_REMOVE;
      },
      w);
}

// Every press of a key or a pointer button in any widget, whoever handles
// it: the widget's window learns that a person acts in it.
gboolean OnPressEmission(GSignalInvocationHint *, guint count, const GValue *params, gpointer) {
  if (count < 1 || !G_VALUE_HOLDS(&params[0], GTK_TYPE_WIDGET)) return TRUE;
  GtkWidget *widget = GTK_WIDGET(g_value_get_object(&params[0]));
  Window *w = widget ? FindWindow(gtk_widget_get_toplevel(widget)) : nullptr;
  if (w && w->steppedBack) OnPersonInput(w);
  return TRUE;  // stays for the next press
}

void WatchPersonInput() {
  static bool watching = false;
  if (watching) return;
  watching = true;
  for (const char *signal : {"button-press-event", "key-press-event", "touch-event"})
    g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, OnPressEmission, nullptr, nullptr);
}

// The window manager asks to close: the handlers may keep the window;
// otherwise our windows are disposed of, a host's go on to its own handling.
gboolean OnDeleteEvent(GtkWidget *, GdkEvent *, gpointer data) {
  Window *w = static_cast<Window *>(data);
  CFRetain(static_cast<cf::Object *>(w));
  OSStatus status = SendWindowEvent(w, kEventWindowClose);
  const bool host = w->host;
  const bool kept = status == noErr;
  if (!kept && !host && w->gtk) DisposeWindow(ToRef(w));
  CFRelease(static_cast<cf::Object *>(w));
  return host ? kept : TRUE;
}

// A host destroyed its window: the handlers learn it is closed, and the
// window reference stays valid but has nothing behind it.
void OnHostDestroy(GtkWidget *, gpointer data);

void Detach(Window *w) {
  auto &list = WindowList();
  auto it = std::find(list.begin(), list.end(), w);
  if (it != list.end()) list.erase(it);
  if (!w->gtk) return;
  g_signal_handlers_disconnect_by_data(w->gtk, w);
  GtkWidget *gtk = w->gtk;
  w->gtk = nullptr;
  // The controls go (a host's user panes leave the host's containers).
  if (w->root) {
    Control *root = w->root;
    w->root = nullptr;
    CFRelease(static_cast<cf::Object *>(root));
  }
  if (!w->host) gtk_widget_destroy(gtk);
  if (w->accel) g_object_unref(w->accel);
  w->accel = nullptr;
  g_object_unref(gtk);
}

void OnHostDestroy(GtkWidget *, gpointer data) {
  Window *w = static_cast<Window *>(data);
  CFRetain(static_cast<cf::Object *>(w));
  SendWindowEvent(w, kEventWindowClosed);
  Detach(w);
  CFRelease(static_cast<cf::Object *>(w));
}

// The X server mapped or unmapped the window.
gboolean OnMapChanged(GtkWidget *, GdkEvent *event, gpointer data) {
  static_cast<Window *>(data)->onScreen = event->type == GDK_MAP;
  return FALSE;
}

void ConnectWindowSignals(Window *w) {
  g_signal_connect(w->gtk, "map-event", G_CALLBACK(OnMapChanged), w);
  g_signal_connect(w->gtk, "unmap-event", G_CALLBACK(OnMapChanged), w);
  g_signal_connect(w->gtk, "notify::is-active", G_CALLBACK(OnActiveChanged), w);
  g_signal_connect(w->gtk, "delete-event", G_CALLBACK(OnDeleteEvent), w);
  if (w->host) g_signal_connect(w->gtk, "destroy", G_CALLBACK(OnHostDestroy), w);
}

GdkWindow *Surface(Window *w) { return w && w->gtk ? gtk_widget_get_window(w->gtk) : nullptr; }

void MoveWindow(Window *w, int x, int y) {
  w->moved = true;
  w->movedX = x;
  w->movedY = y;
  gtk_window_move(GTK_WINDOW(w->gtk), x, y);
}

// The window's position: the window system's once it is on screen, else
// where the layer last put it.
void WindowPosition(Window *w, int *x, int *y) {
  GdkWindow *surface = Surface(w);
  if (surface && w->onScreen) {
    // On screen (the X server reported it mapped); asked of the X server: GTK learns of the frame's place only later.
    GdkRectangle frame;
    gdk_window_get_frame_extents(surface, &frame);
    *x = frame.x;
    *y = frame.y;
  } else if (w->moved) {
    *x = w->movedX;
    *y = w->movedY;
  } else {
    gtk_window_get_position(GTK_WINDOW(w->gtk), x, y);
  }
}

// Screen position of the content's top-left corner and its size.
void ContentGeometry(Window *w, int *x, int *y, int *width, int *height) {
  int wx = 0, wy = 0;
  GdkWindow *surface = Surface(w);
  if (surface && gtk_widget_get_realized(w->gtk))
    gdk_window_get_origin(surface, &wx, &wy);
  else
    WindowPosition(w, &wx, &wy);
  int dx = 0, dy = 0;
  GtkWidget *content = w->root && w->root->widget ? w->root->widget : gtk_bin_get_child(GTK_BIN(w->gtk));
  if (content && gtk_widget_get_realized(content)) {
    gtk_widget_translate_coordinates(content, w->gtk, 0, 0, &dx, &dy);
  } else if (w->menuBar) {
    GtkRequisition natural;
    gtk_widget_get_preferred_size(w->menuBar, nullptr, &natural);
    dy = natural.height;
  }
  *x = wx + dx;
  *y = wy + dy;
  if (w->host) {
    gtk_window_get_size(GTK_WINDOW(w->gtk), width, height);
  } else {
    *width = w->contentWidth;
    *height = w->contentHeight;
  }
}

}  // namespace

Window *NewWindow(int width, int height) {
  RegisterTypeNames();
  Window *w = new Window();
  w->gtk = GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  gtk_window_set_resizable(GTK_WINDOW(w->gtk), FALSE);
  w->contentWidth = width;
  w->contentHeight = height;
  w->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(w->gtk), w->box);
  gtk_widget_show(w->box);
  w->root = NewControl(ControlKind::Root);
  w->root->owner = w;
  carbon::SetEventTargetParent(w->root->target, w->target);
  w->root->bounds = Rect{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
  gtk_widget_set_size_request(w->root->widget, width, height);
  gtk_box_pack_end(GTK_BOX(w->box), w->root->widget, TRUE, TRUE, 0);
  gtk_widget_show(w->root->widget);
  InstallMenuBar(w);
  ConnectWindowSignals(w);
  WindowList().insert(WindowList().begin(), w);
  return w;
}

Window *NewHostWindow(GtkWindow *gtk) {
  RegisterTypeNames();
  Window *w = new Window();
  w->host = true;
  w->gtk = GTK_WIDGET(g_object_ref(gtk));
  w->root = new Control(ControlKind::Root);  // no widget: the host lays out its window
  w->root->owner = w;
  carbon::SetEventTargetParent(w->root->target, w->target);
  ConnectWindowSignals(w);
  WindowList().insert(WindowList().begin(), w);
  return w;
}

}  // namespace hitoolbox

using namespace hitoolbox;

// ---------------------------------------------------------------- GetWindowTypeID
CFTypeID GetWindowTypeID(void) { return kTypeWindow; }

// ---------------------------------------------------------------- DisposeWindow
void DisposeWindow(WindowRef window) {
  Window *w = AsWindow(window);
  if (!w) return;
  // A host's window wrapped more than once stays until its last reference.
  if (w->gtk && !(w->host && w->retainCount() > 1)) {
    CFRetain(static_cast<cf::Object *>(w));
    if (!w->host) gtk_widget_hide(w->gtk);
    SendWindowEvent(w, kEventWindowClosed);
    Detach(w);
    CFRelease(static_cast<cf::Object *>(w));
  }
  CFRelease(static_cast<cf::Object *>(w));
}

// ---------------------------------------------------------------- ShowWindow
void ShowWindow(WindowRef window) {
  Window *w = AsWindow(window);
  if (w && w->gtk) gtk_widget_show(w->gtk);
}

// ---------------------------------------------------------------- HideWindow
void HideWindow(WindowRef window) {
  Window *w = AsWindow(window);
  if (w && w->gtk) gtk_widget_hide(w->gtk);
}

// ---------------------------------------------------------------- IsWindowVisible
Boolean IsWindowVisible(WindowRef window) {
  Window *w = AsWindow(window);
  return w && w->gtk && gtk_widget_get_visible(w->gtk);
}

// ---------------------------------------------------------------- SelectWindow
void SelectWindow(WindowRef window) { ActivateWindow(window, true); }

// ---------------------------------------------------------------- BringToFront
void BringToFront(WindowRef window) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return;
  MoveToFront(w);
  if (GdkWindow *surface = Surface(w)) gdk_window_raise(surface);
}

// ---------------------------------------------------------------- SendBehind
void SendBehind(WindowRef window, WindowRef behindWindow) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return;
  Window *behind = AsWindow(behindWindow);
  GdkWindow *surface = Surface(w);
  if (!behind || !behind->gtk) {
    MoveToBack(w);
    if (surface) gdk_window_lower(surface);
    return;
  }
  auto &list = WindowList();
  list.erase(std::find(list.begin(), list.end(), w));
  list.insert(std::find(list.begin(), list.end(), behind) + 1, w);
  if (surface && Surface(behind)) gdk_window_restack(surface, Surface(behind), FALSE);
}

// ---------------------------------------------------------------- ActivateWindow
OSStatus ActivateWindow(WindowRef window, Boolean activate) {
  Window *w = AsWindow(window);
  if (!w) return errInvalidWindowRef;
  if (!w->gtk) return errInvalidWindowRef;
  if (activate) {
    MoveToFront(w);
    // A hidden window only moves up the list: presenting it would show it.
    if (gtk_widget_get_visible(w->gtk)) gtk_window_present(GTK_WINDOW(w->gtk));
    return noErr;
  }
  // Giving up the focus: the keyboard goes back to the window under the
  // pointer (the window manager then sees this window lose it). Until a
  // person acts in the window, getting the focus back is no activation.
  GdkWindow *surface = Surface(w);
  if (surface && gtk_window_is_active(GTK_WINDOW(w->gtk))) {
    WatchPersonInput();
    w->steppedBack = true;
    GiveUpKeyboardFocus(surface);
  }
  return noErr;
}

// ---------------------------------------------------------------- IsWindowActive
Boolean IsWindowActive(WindowRef window) {
  Window *w = AsWindow(window);
  return w && w->gtk && gtk_window_is_active(GTK_WINDOW(w->gtk));
}

// ---------------------------------------------------------------- GetWindowList
WindowRef GetWindowList(void) {
  auto &list = WindowList();
  return list.empty() ? nullptr : ToRef(list.front());
}

// ---------------------------------------------------------------- GetNextWindow
WindowRef GetNextWindow(WindowRef window) {
  auto &list = WindowList();
  auto it = std::find(list.begin(), list.end(), AsWindow(window));
  if (it == list.end() || ++it == list.end()) return nullptr;
  return ToRef(*it);
}

// ---------------------------------------------------------------- FrontWindow
WindowRef FrontWindow(void) {
  for (Window *w : WindowList())
    if (w->gtk && gtk_widget_get_visible(w->gtk)) return ToRef(w);
  return nullptr;
}

// ---------------------------------------------------------------- GetWindowBounds
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect *globalBounds) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return errInvalidWindowRef;
  if (!globalBounds) return paramErr;
  int x = 0, y = 0, width = 0, height = 0;
  if (regionCode == kWindowContentRgn) {
    ContentGeometry(w, &x, &y, &width, &height);
  } else if (regionCode == kWindowStructureRgn) {
    GdkWindow *surface = Surface(w);
    GdkRectangle frame{0, 0, 0, 0};
    if (surface && gtk_widget_get_realized(w->gtk)) {
      gdk_window_get_frame_extents(surface, &frame);
    } else {
      WindowPosition(w, &frame.x, &frame.y);
      gtk_window_get_size(GTK_WINDOW(w->gtk), &frame.width, &frame.height);
    }
    x = frame.x;
    y = frame.y;
    width = frame.width;
    height = frame.height;
  } else {
    return paramErr;
  }
  *globalBounds = Rect{static_cast<SInt16>(y), static_cast<SInt16>(x), static_cast<SInt16>(y + height),
                       static_cast<SInt16>(x + width)};
  return noErr;
}

// ---------------------------------------------------------------- SetWindowBounds
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect *globalBounds) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return errInvalidWindowRef;
  if (!globalBounds || regionCode != kWindowContentRgn) return paramErr;
  int x = 0, y = 0, width = 0, height = 0;
  ContentGeometry(w, &x, &y, &width, &height);
  int wx = 0, wy = 0;
  WindowPosition(w, &wx, &wy);
  MoveWindow(w, globalBounds->left - (x - wx), globalBounds->top - (y - wy));
  if (!w->host) {
    w->contentWidth = globalBounds->right - globalBounds->left;
    w->contentHeight = globalBounds->bottom - globalBounds->top;
    w->root->bounds = Rect{0, 0, static_cast<SInt16>(w->contentHeight), static_cast<SInt16>(w->contentWidth)};
    gtk_widget_set_size_request(w->root->widget, w->contentWidth, w->contentHeight);
  }
  return noErr;
}

// ---------------------------------------------------------------- RepositionWindow
OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return errInvalidWindowRef;
  Window *parent = AsWindow(parentWindow);
  GtkWindow *gtk = GTK_WINDOW(w->gtk);
  switch (method) {
    case kWindowCenterOnMainScreen:
    case kWindowCenterOnParentWindowScreen:
      gtk_window_set_position(gtk, GTK_WIN_POS_CENTER);
      return noErr;
    case kWindowCenterOnParentWindow:
      if (parent && parent->gtk) gtk_window_set_transient_for(gtk, GTK_WINDOW(parent->gtk));
      gtk_window_set_position(gtk, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
      return noErr;
    case kWindowCascadeOnMainScreen:
    case kWindowCascadeOnParentWindow: {
      // Below and to the right of the parent, or of the frontmost other
      // visible window; the first window sits near the screen's top left.
      constexpr int kStep = 24, kFirst = 40;
      if (!parent || !parent->gtk) {
        parent = nullptr;
        for (Window *other : WindowList())
          if (other != w && other->gtk && gtk_widget_get_visible(other->gtk)) {
            parent = other;
            break;
          }
      }
      int x = kFirst, y = kFirst;
      if (parent) {
        WindowPosition(parent, &x, &y);
        x += kStep;
        y += kStep;
      }
      MoveWindow(w, x, y);
      return noErr;
    }
    default:
      return paramErr;
  }
}

// ---------------------------------------------------------------- SetWindowTitleWithCFString
OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
  Window *w = AsWindow(inWindow);
  if (!w || !w->gtk) return errInvalidWindowRef;
  if (!inString) return paramErr;
  gtk_window_set_title(GTK_WINDOW(w->gtk), Utf8(inString).c_str());
  return noErr;
}

// ---------------------------------------------------------------- CopyWindowTitleAsCFString
OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef *outString) {
  Window *w = AsWindow(inWindow);
  if (!outString) return paramErr;
  *outString = nullptr;
  if (!w || !w->gtk) return errInvalidWindowRef;
  *outString = CreateString(gtk_window_get_title(GTK_WINDOW(w->gtk)));
  return noErr;
}

// ---------------------------------------------------------------- window properties
namespace {
WindowProperty *FindProperty(Window *w, PropertyCreator creator, PropertyTag tag) {
  for (WindowProperty &p : w->properties)
    if (p.creator == creator && p.tag == tag) return &p;
  return nullptr;
}
}  // namespace

OSStatus SetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount propertySize, const void *propertyBuffer) {
  Window *w = AsWindow(window);
  if (!w) return errInvalidWindowRef;
  if (propertySize > 0 && !propertyBuffer) return paramErr;
  const unsigned char *bytes = static_cast<const unsigned char *>(propertyBuffer);
  std::vector<unsigned char> copy(bytes, bytes + propertySize);
  if (WindowProperty *p = FindProperty(w, propertyCreator, propertyTag))
    p->bytes.swap(copy);
  else
    w->properties.push_back(WindowProperty{propertyCreator, propertyTag, std::move(copy)});
  return noErr;
}

OSStatus GetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           ByteCount bufferSize, ByteCount *actualSize, void *propertyBuffer) {
  Window *w = AsWindow(window);
  if (!w) return errInvalidWindowRef;
  WindowProperty *p = FindProperty(w, propertyCreator, propertyTag);
  if (!p) return errWindowPropertyNotFound;
  ByteCount n = std::min<ByteCount>(bufferSize, p->bytes.size());
  if (n > 0 && !propertyBuffer) return paramErr;
  if (n > 0) std::memcpy(propertyBuffer, p->bytes.data(), n);
  if (actualSize) *actualSize = n;
  return noErr;
}

OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, ByteCount *size) {
  Window *w = AsWindow(window);
  if (!w) return errInvalidWindowRef;
  if (!size) return paramErr;
  WindowProperty *p = FindProperty(w, creator, tag);
  if (!p) return errWindowPropertyNotFound;
  *size = p->bytes.size();
  return noErr;
}

OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag) {
  Window *w = AsWindow(window);
  if (!w) return errInvalidWindowRef;
  for (auto it = w->properties.begin(); it != w->properties.end(); ++it) {
    if (it->creator == propertyCreator && it->tag == propertyTag) {
      w->properties.erase(it);
      return noErr;
    }
  }
  return errWindowPropertyNotFound;
}

// ---------------------------------------------------------------- GetWindowEventTarget
EventTargetRef GetWindowEventTarget(WindowRef inWindow) {
  Window *w = AsWindow(inWindow);
  return w ? w->target : nullptr;
}
