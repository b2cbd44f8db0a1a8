// Test hooks of the window layer: what the widgets show, and a person's
// actions through GTK's signals.
#include "testing/WindowsTesting.h"

#include "HIToolbox/WindowsInternal.h"
#include "CoreFoundation/RunLoopInternal.h"
#include "Carbon/EventsInternal.h"

#include <time.h>

using namespace hitoolbox;

namespace {

// The widget whose window coordinates are 0,0.
GtkWidget *ContentOf(Window *w) {
  if (!w || !w->gtk) return nullptr;
  if (w->root && w->root->widget) return w->root->widget;
  // A host window's root has no widget, so the GtkWindow's child stands in for it; null while the
  // host has put nothing in the window.
  return gtk_bin_get_child(GTK_BIN(w->gtk));
}

// Seconds on the monotonic clock, so that a deadline doesn't move when the wall clock is set.
double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Carries the caller's condition and its data through the single info pointer that the run loop's
// wait passes to UntilReady.
struct Until {
  Boolean (*done)(void *);
  void *info;
};

// Ends a wait for either of two reasons: the condition holds, or the main queue has an event. The
// second matters because the condition may depend on a handler that runs only once
// HITestingRunUntil dispatches that event.
bool UntilReady(void *info) {
  const Until &u = *static_cast<Until *>(info);
  return u.done(u.info) || GetNumEventsInQueue(GetMainEventQueue()) > 0;
}

}  // namespace

// More than a query: EnsureDisplay initialises GTK and joins the event loop, so a test calls this
// before it makes widgets.
Boolean HITestingHasDisplay(void) { return EnsureDisplay(); }

Boolean HITestingIsWidgetShown(ControlRef control) {
  Control *c = AsControl(control);
  // The first GTK check covers the visible flags of the widget and its parents; the second says
  // that GTK has gone on to map it.
  return c && c->widget && gtk_widget_is_visible(c->widget) && gtk_widget_get_mapped(c->widget);
}

Boolean HITestingIsWidgetSensitive(ControlRef control) {
  Control *c = AsControl(control);
  // GTK counts the parents too: a widget that is sensitive itself is reported insensitive inside
  // an insensitive container.
  return c && c->widget && gtk_widget_is_sensitive(c->widget);
}

Boolean HITestingGetWidgetBounds(ControlRef control, Rect *bounds) {
  Control *c = AsControl(control);
  if (!c || !c->widget || !bounds || !c->owner) return false;
  GtkWidget *content = ContentOf(c->owner);
  if (!content || !gtk_widget_get_realized(c->widget)) return false;
  int x = 0, y = 0;
  if (!gtk_widget_translate_coordinates(c->widget, content, 0, 0, &x, &y)) return false;
  GtkAllocation a;
  // Only the size comes from the allocation, since its position is not relative to the content. A
  // Rect goes top, left, bottom, right: a widget of 160 by 30 at x 20, y 10 gives {10, 20, 40,
  // 180}.
  gtk_widget_get_allocation(c->widget, &a);
  *bounds = Rect{static_cast<SInt16>(y), static_cast<SInt16>(x), static_cast<SInt16>(y + a.height),
                 static_cast<SInt16>(x + a.width)};
  return true;
}

CFStringRef HITestingCopyWidgetText(ControlRef control) {
  Control *c = AsControl(control);
  if (!c || !c->widget) return nullptr;
  if (GTK_IS_ENTRY(c->widget)) return CreateString(gtk_entry_get_text(GTK_ENTRY(c->widget)));
  if (GTK_IS_LABEL(c->widget)) return CreateString(gtk_label_get_text(GTK_LABEL(c->widget)));
  if (GTK_IS_BUTTON(c->widget)) return CreateString(gtk_button_get_label(GTK_BUTTON(c->widget)));
  if (GTK_IS_COMBO_BOX_TEXT(c->widget)) {
    // GTK hands this text over as a new string, hence the g_free; the entry, label and button
    // texts above stay the property of their widgets.
    gchar *text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(c->widget));
    CFStringRef s = CreateString(text);
    g_free(text);
    return s;
  }
  return nullptr;
}

SInt32 HITestingGetWidgetPopupItem(ControlRef control) {
  Control *c = AsControl(control);
  if (!c || !c->widget || !GTK_IS_COMBO_BOX(c->widget)) return 0;
  // Pop-up items count from 1, GTK's rows from 0 with -1 for no choice: row 2 gives 3, and no
  // choice gives 0, the same answer as for a control that is no pop-up.
  return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget)) + 1;
}

CFStringRef HITestingCopyGtkWindowTitle(WindowRef window) {
  Window *w = AsWindow(window);
  return w && w->gtk ? CreateString(gtk_window_get_title(GTK_WINDOW(w->gtk))) : nullptr;
}

Boolean HITestingIsGtkWindowShown(WindowRef window) {
  Window *w = AsWindow(window);
  GdkWindow *surface = w && w->gtk ? gtk_widget_get_window(w->gtk) : nullptr;
  // GTK calls a window mapped once it asked for it: the X server says when
  // it is on screen.
  return surface && gtk_widget_get_mapped(w->gtk) && IsOnScreen(surface);
}

// Writes at most max references, front to back and not retained, but returns how many of the
// layer's windows the stack holds: with three of them and max 2, two are written and 3 is
// returned. A null array only counts.
ItemCount HITestingGetWindowStack(WindowRef *windows, ItemCount max) {
  if (!EnsureDisplay()) return 0;
  // Null when the window manager publishes no stacking order; the list calls below accept that and
  // the count stays 0.
  GList *stack = gdk_screen_get_window_stack(gdk_screen_get_default());
  ItemCount found = 0;
  // GDK lists bottom to top.
  for (GList *l = g_list_last(stack); l; l = l->prev) {
    GdkWindow *surface = static_cast<GdkWindow *>(l->data);
    for (Window *w : WindowList()) {
      // The stack also holds surfaces of other programs, which match no window here and are passed
      // over.
      if (w->gtk && gtk_widget_get_window(w->gtk) == surface) {
        if (found < max && windows) windows[found] = ToRef(w);
        ++found;
      }
    }
  }
  // The caller owns the list and a reference to each surface in it.
  g_list_free_full(stack, g_object_unref);
  return found;
}

WindowRef HITestingGetActiveWindow(void) {
  // GTK keeps this state from the focus events it handles, so the event loop has to run before a
  // new focus shows here.
  for (Window *w : WindowList())
    if (w->gtk && gtk_window_is_active(GTK_WINDOW(w->gtk))) return ToRef(w);
  return nullptr;
}

unsigned long HITestingGetXWindow(WindowRef window) {
  Window *w = AsWindow(window);
  GdkWindow *surface = w && w->gtk ? gtk_widget_get_window(w->gtk) : nullptr;
  // 0 stands for no X window: an unknown or destroyed window, one not yet realized, or a surface
  // that isn't X11's.
  return surface ? XWindowOf(surface) : 0;
}

OSStatus HITestingPressControl(ControlRef control) {
  Control *c = AsControl(control);
  if (!c || !c->widget || !GTK_IS_BUTTON(c->widget)) return errUnknownControl;
  // Emits the signal at once, so connected handlers have run when this returns. GTK doesn't look
  // at the sensitivity here.
  gtk_button_clicked(GTK_BUTTON(c->widget));
  return noErr;
}

OSStatus HITestingChoosePopupItem(ControlRef control, SInt32 item) {
  Control *c = AsControl(control);
  if (!c || !c->widget || !GTK_IS_COMBO_BOX(c->widget)) return errUnknownControl;
  // Back from items to rows: item 3 selects row 2, and item 0 becomes -1, which clears the choice.
  gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), item - 1);
  return noErr;
}

OSStatus HITestingFocusWindow(WindowRef window, Boolean focused) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return errInvalidWindowRef;
  GdkWindow *surface = gtk_widget_get_window(w->gtk);
  if (!surface) return errInvalidWindowRef;
  GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.type = GDK_FOCUS_CHANGE;
  // gdk_event_free drops a reference to the event's window, so the event needs one of its own;
  // otherwise it would use up the one GTK holds.
  event->focus_change.window = GDK_WINDOW(g_object_ref(surface));
  event->focus_change.send_event = TRUE;
  event->focus_change.in = focused;
  // Goes straight to the widget and sets its has-focus state as well; the X server's focus stays
  // where it is.
  gtk_widget_send_focus_change(w->gtk, event);
  gdk_event_free(event);
  return noErr;
}

OSStatus HITestingRequestClose(WindowRef window) {
  Window *w = AsWindow(window);
  if (!w || !w->gtk) return errInvalidWindowRef;
  GdkWindow *surface = gtk_widget_get_window(w->gtk);
  if (!surface) return errInvalidWindowRef;
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(surface));
  event->any.send_event = TRUE;
  // Takes GTK's usual path for a close request: unless a delete-event handler stops it, GTK
  // destroys the window. The event's own reference keeps the surface object alive until the free
  // below.
  gtk_main_do_event(event);
  gdk_event_free(event);
  return noErr;
}

OSStatus HITestingChooseMenuItem(WindowRef window, CFStringRef menuTitle, CFStringRef itemTitle) {
  Window *w = AsWindow(window);
  if (!w || !w->menuBar) return errInvalidWindowRef;
  const std::string menuText = Utf8(menuTitle), itemText = Utf8(itemTitle);
  GList *menus = gtk_container_get_children(GTK_CONTAINER(w->menuBar));
  GtkWidget *chosen = nullptr;
  for (GList *m = menus; m && !chosen; m = m->next) {
    GtkMenuItem *top = GTK_MENU_ITEM(m->data);
    // When titles repeat, the search goes on to the next menu of that title if this one lacks the
    // item; the first match wins.
    if (menuText != gtk_menu_item_get_label(top)) continue;
    GList *items = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(top)));
    for (GList *i = items; i && !chosen; i = i->next)
      if (itemText == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data))) chosen = GTK_WIDGET(i->data);
    // The list is a new one but the widgets in it are not ours: only its cells are freed, and
    // chosen stays valid.
    g_list_free(items);
  }
  g_list_free(menus);
  if (!chosen) return errUnknownControl;
  gtk_menu_item_activate(GTK_MENU_ITEM(chosen));
  return noErr;
}

// Alternates between dispatching queued events and waiting. The condition is asked before the time
// is checked, so it is tested at least once even when seconds is 0.
Boolean HITestingRunUntil(Boolean (*done)(void *info), void *info, double seconds) {
  const double deadline = Now() + seconds;
  Until until{done, info};
  for (;;) {
    // Dispatch what is queued, as RunApplicationEventLoop does.
    while (EventRef event = carbon::TakeFirstEvent(GetMainEventQueue())) {
      SendEventToEventTarget(event, GetEventDispatcherTarget());
      ReleaseEvent(event);
    }
    if (done(info)) return true;
    const double left = deadline - Now();
    if (left <= 0) return false;
    // Waits only for what remains: of 2 seconds, a wake after 0.5 leaves 1.5 for the next round.
    cf::RunLoopRunUntil(kCFRunLoopDefaultMode, left, UntilReady, &until);
  }
}

Boolean HITestingWaitForPaint(WindowRef window, double seconds) {
  Window *w = AsWindow(window);
  // An unmapped window paints no frame, so waiting for one would only use up the time.
  if (!w || !w->gtk || !gtk_widget_get_mapped(w->gtk)) return false;
  GdkFrameClock *clock = gtk_widget_get_frame_clock(w->gtk);
  if (!clock) return false;
  bool painted = false;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool *p) { *p = true; }), &painted);
  // Asks for a frame even if nothing has changed. The handler is connected first, so that frame's
  // after-paint can't be missed.
  gtk_widget_queue_draw(w->gtk);
  const Boolean done = HITestingRunUntil([](void *p) -> Boolean { return *static_cast<bool *>(p); }, &painted, seconds);
  // The handler points at a local variable, so it must go before the return, after a timeout too.
  g_signal_handler_disconnect(clock, id);
  // The X server has the drawing before anyone looks.
  gdk_display_sync(gtk_widget_get_display(w->gtk));
  return done;
}

CFTypeID HITestingNibTypeID(void) { return kTypeNib; }

CFTypeID HITestingMenuBarTypeID(void) { return kTypeMenuBar; }

// The application retains its menu bar, which therefore counts as a live object until it is
// cleared.
void HITestingClearMenuBar(void) { ClearApplicationMenuBar(); }
