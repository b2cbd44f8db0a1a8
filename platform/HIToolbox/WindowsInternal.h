// Window-layer internals shared by its files: windows and controls as CF
// objects wrapping GTK widgets, the display, and the events they send. Not a
// public header.
#ifndef CHROMA_HITOOLBOX_WINDOWSINTERNAL_H
#define CHROMA_HITOOLBOX_WINDOWSINTERNAL_H

#include <Carbon/CarbonEvents.h>
#include <HIToolbox/MacWindows.h>
#include <HIToolbox/Menus.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "CoreFoundation/Runtime.h"

namespace hitoolbox {

// Type identifiers, from the runtime's registry.
using cf::kTypeControl;
using cf::kTypeWindow;
using cf::kTypeNib;
using cf::kTypeMenuBar;
void RegisterTypeNames();

enum class ControlKind { Root, UserPane, PushButton, PopupButton, EditText, StaticText };

class Window;

// A control: its Carbon state and the widget that shows it. Containers (a
// window's root, user panes) are GtkFixed widgets; a child sits in its
// container's widget at its window-coordinate bounds less the container's
// origin. A container retains its children; the window retains its root.
class Control final : public cf::Object {
 public:
  explicit Control(ControlKind kind);
  ~Control() override;
  const char *typeName() const override { return "HIControl"; }

  bool isContainer() const { return kind == ControlKind::Root || kind == ControlKind::UserPane; }
  // Window-coordinate origin of what this container holds.
  void origin(int *x, int *y) const;

  const ControlKind kind;
  ControlID id{0, 0};
  Rect bounds{0, 0, 0, 0};
  bool enabled = true;
  bool visible = true;
  SInt32 value = 0, minimum = 0, maximum = 0;
  CFStringRef title = nullptr;  // retained
  UInt32 command = 0;
  GtkWidget *widget = nullptr;  // our reference (sunk), or null for a bare control
  bool placedByHost = false;    // a host's user pane: its container lays it out
  Window *owner = nullptr;      // not retained
  Control *parent = nullptr;    // not retained: the parent retains this one
  std::vector<Control *> children;
  EventTargetRef target = nullptr;
};

struct WindowProperty {
  PropertyCreator creator;
  PropertyTag tag;
  std::vector<unsigned char> bytes;
};

// A window: a GtkWindow whose child is a vertical box with the menu bar
// and the content (the root control's GtkFixed). A host window wraps the
// host's GtkWindow and has a root without a widget.
class Window final : public cf::Object {
 public:
  Window();
  ~Window() override;
  const char *typeName() const override { return "Window"; }

  GtkWidget *gtk = nullptr;      // the GtkWindow (our reference); null once disposed or destroyed
  GtkWidget *box = nullptr;      // menu bar above content (not for host windows)
  GtkWidget *menuBar = nullptr;  // the application's menu bar, or null
  GtkAccelGroup *accel = nullptr;
  Control *root = nullptr;       // retained
  EventTargetRef target = nullptr;
  bool host = false;
  int contentWidth = 0, contentHeight = 0;
  // Where the layer last moved the window: what its position is until the
  // window manager has mapped it there.
  bool onScreen = false;  // the X server has it mapped (map-event)
  bool moved = false;
  int movedX = 0, movedY = 0;
  // ActivateWindow(false) gave the focus away: the window manager may hand
  // it straight back (to the window under the pointer, or the only window),
  // and that is no person activating the window. Activation is told again
  // once a person presses a key or a button in the window.
  bool steppedBack = false;
  std::vector<WindowProperty> properties;
};

// The display: GTK initialised on the main thread (or found initialised by
// a host program), the event loop joined. False without a display or off the
// main thread.
bool EnsureDisplay();
bool HaveDisplay();
// Joins the run loop's waits and GTK's main context (MainLoop.cpp).
void AttachEventLoop();

Window *AsWindow(WindowRef ref);
Control *AsControl(ControlRef ref);
inline WindowRef ToRef(Window *w) { return reinterpret_cast<WindowRef>(static_cast<cf::Object *>(w)); }
inline ControlRef ToRef(Control *c) { return reinterpret_cast<ControlRef>(static_cast<cf::Object *>(c)); }

// The application's windows, front to back (not retained).
std::vector<Window *> &WindowList();
void MoveToFront(Window *w);
void MoveToBack(Window *w);
// The window whose GtkWindow this is, or null.
Window *FindWindow(GtkWidget *gtk);

// Makes a window with an empty root of the content size (Windows.cpp).
Window *NewWindow(int width, int height);
// Wraps a host program's GtkWindow.
Window *NewHostWindow(GtkWindow *gtk);
// Makes a control of a kind with its widget (Controls.cpp); not yet placed.
Control *NewControl(ControlKind kind);
// Adds the child to the container (which retains it) and places its widget.
void AddChild(Control *container, Control *child);
// Takes the child out of its container and gives up the container's
// reference: the child, its widget and what it holds go.
void DisposeChild(Control *child);
// The menu strings of a pop-up: replaces its items.
void SetPopupItems(Control *popup, const std::vector<CFStringRef> &items);
// Applies the control's state to its widget.
void SyncWidget(Control *c);

// Sends a window event (direct object: the window) to the window's target.
OSStatus SendWindowEvent(Window *w, UInt32 kind);
// Sends a command-process event for the command to the target.
OSStatus SendCommand(EventTargetRef target, UInt32 command, UInt32 attributes, UInt16 menuItem);

// A menu bar as a nib describes it; its texts already localized.
struct MenuItemDescription {
  CFStringRef title;  // retained
  UInt32 command;
  std::string key;    // the accelerator's key (with Control), or empty
};
struct MenuDescription {
  CFStringRef title;  // retained
  std::vector<MenuItemDescription> items;
};
class MenuBar final : public cf::Object {
 public:
  MenuBar() : cf::Object(kTypeMenuBar) {}
  ~MenuBar() override;
  const char *typeName() const override { return "MenuBar"; }
  std::vector<MenuDescription> menus;
};

// Makes the bar the application's (retained) and shows it in every window
// (Menus.cpp); InstallMenuBar puts the current one into a window.
void SetApplicationMenuBar(MenuBar *bar);
void ClearApplicationMenuBar();
void InstallMenuBar(Window *w);

// The X11 side of GDK's windows (X11.cpp): the keyboard focus goes back to
// the window under the pointer; the X window id.
void GiveUpKeyboardFocus(GdkWindow *surface);

bool IsOnScreen(GdkWindow *surface);
unsigned long XWindowOf(GdkWindow *surface);

// Converts between CF strings and GTK's UTF-8 (a new CF string).
std::string Utf8(CFStringRef s);
CFStringRef CreateString(const char *utf8);

}  // namespace hitoolbox

#endif
