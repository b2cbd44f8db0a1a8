// Test hooks of the window layer: what a person sees, read from the GTK
// widgets themselves (not from the layer's own bookkeeping), and the user's
// actions through GTK's own signal paths.
#ifndef CHROMA_TESTING_WINDOWSTESTING_H
#define CHROMA_TESTING_WINDOWSTESTING_H

#include <HIToolbox/MacWindows.h>

CF_EXTERN_C_BEGIN

// True when the layer has a display (GTK initialised on the main thread).
CF_EXPORT Boolean HITestingHasDisplay(void);

// The widget's state: shown on screen (it and its ancestors visible and
// mapped), sensitive, its allocation in window coordinates (false until
// allocated), a button's label, an entry's or a label's text (new strings),
// a pop-up's active item from 1 (0: none).
CF_EXPORT Boolean HITestingIsWidgetShown(ControlRef control);
CF_EXPORT Boolean HITestingIsWidgetSensitive(ControlRef control);
CF_EXPORT Boolean HITestingGetWidgetBounds(ControlRef control, Rect *bounds);
CF_EXPORT CFStringRef HITestingCopyWidgetText(ControlRef control);
CF_EXPORT SInt32 HITestingGetWidgetPopupItem(ControlRef control);
// The GtkWindow's title (a new string) and whether it is mapped on screen.
CF_EXPORT CFStringRef HITestingCopyGtkWindowTitle(WindowRef window);
CF_EXPORT Boolean HITestingIsGtkWindowShown(WindowRef window);

// The application's windows in the window system's stacking order, front
// to back, as the window manager reports it (at most max; the count found).
// 0 when no window manager reports a stack.
CF_EXPORT ItemCount HITestingGetWindowStack(WindowRef *windows, ItemCount max);
// The window GTK holds active (focused toplevel), or null.
CF_EXPORT WindowRef HITestingGetActiveWindow(void);
// The X window id of the window's toplevel (for xdotool and screenshots).
CF_EXPORT unsigned long HITestingGetXWindow(WindowRef window);

// A person's actions, through GTK's signals: a click of a button
// (gtk_button_clicked), a choice in a pop-up (the item from 1), a window
// taking the keyboard focus (a focus-change event), a close request from
// the window manager (delete-event), a menu item chosen by its titles.
CF_EXPORT OSStatus HITestingPressControl(ControlRef control);
CF_EXPORT OSStatus HITestingChoosePopupItem(ControlRef control, SInt32 item);
CF_EXPORT OSStatus HITestingFocusWindow(WindowRef window, Boolean focused);
CF_EXPORT OSStatus HITestingRequestClose(WindowRef window);
CF_EXPORT OSStatus HITestingChooseMenuItem(WindowRef window, CFStringRef menuTitle, CFStringRef itemTitle);

// Has the window repainted (runs the loop until its next frame is drawn),
// so that a screenshot shows what the widgets hold now. False when no frame
// came within the seconds.
CF_EXPORT Boolean HITestingWaitForPaint(WindowRef window, double seconds);

// Runs the main thread's loop (GTK, the run loop's sources, and dispatching
// the main queue's events as RunApplicationEventLoop does) until done(info)
// is true or the seconds are over. Returns whether done became true.
CF_EXPORT Boolean HITestingRunUntil(Boolean (*done)(void *info), void *info, double seconds);

// Type identifiers of the layer's other objects, for live-object counts.
CF_EXPORT CFTypeID HITestingNibTypeID(void);
CF_EXPORT CFTypeID HITestingMenuBarTypeID(void);
// Lets the application's menu bar go (it lives as long as the application
// otherwise), taking it out of every window.
CF_EXPORT void HITestingClearMenuBar(void);

CF_EXTERN_C_END

#endif
