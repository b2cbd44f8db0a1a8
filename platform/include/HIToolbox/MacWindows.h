/* Windows: document windows carried by GTK windows, their content holding
 * controls at absolute window coordinates. A window is a CF object; the
 * WindowRef of CreateWindowFromNib belongs to the caller until DisposeWindow
 * (which also disposes of its controls). Window calls come on the main
 * thread. Without a display, the calls that make windows answer
 * windowManagerInternalErr and nothing else changes. */
#ifndef CHROMA_HITOOLBOX_MACWINDOWS_H
#define CHROMA_HITOOLBOX_MACWINDOWS_H

#include <Carbon/CarbonEvents.h>
#include <HIToolbox/Controls.h>
#include <HIToolbox/QuickDraw.h>

CF_EXTERN_C_BEGIN

typedef WindowRef WindowPtr;
typedef UInt16 WindowRegionCode;
typedef UInt32 WindowPositionMethod;
typedef OSType PropertyCreator;
typedef OSType PropertyTag;

/* Window events carry the window as their direct object of this type. */
enum { typeWindowRef = 'wind' };

/* Regions GetWindowBounds reports, in screen coordinates. */
enum { kWindowStructureRgn = 32, kWindowContentRgn = 33 };

/* RepositionWindow methods. The cascades put the window below and to the
 * right of the parent (no parent: of the frontmost other window; none: at the
 * screen's top left). */
enum {
  kWindowCenterOnMainScreen = 1,
  kWindowCenterOnParentWindow = 2,
  kWindowCenterOnParentWindowScreen = 3,
  kWindowCascadeOnMainScreen = 4,
  kWindowCascadeOnParentWindow = 5
};

enum {
  errInvalidWindowRef = -5600,
  errWindowPropertyNotFound = -5604,
  errWindowNotFound = -5610,
  windowManagerInternalErr = -5614
};

/* The window's type identifier. */
CF_EXPORT CFTypeID GetWindowTypeID(void);

/* Hides the window, sends kEventWindowClosed to it, destroys its widgets and
 * controls and releases it. */
CF_EXPORT void DisposeWindow(WindowRef window);

CF_EXPORT void ShowWindow(WindowRef window);
CF_EXPORT void HideWindow(WindowRef window);
CF_EXPORT Boolean IsWindowVisible(WindowRef window);

/* Brings the window to the front of the application's windows and makes it
 * active. */
CF_EXPORT void SelectWindow(WindowRef window);
/* Brings the window to the front without activating it. */
CF_EXPORT void BringToFront(WindowRef window);
/* Puts the window right behind behindWindow; null: behind every window. */
CF_EXPORT void SendBehind(WindowRef window, WindowRef behindWindow);
/* Activates (raises and focuses; a hidden window only moves to the front of
 * the list) or deactivates (gives up the keyboard focus) the window; the
 * window's handlers see kEventWindowActivated and kEventWindowDeactivated as
 * the window system makes the change. */
CF_EXPORT OSStatus ActivateWindow(WindowRef window, Boolean activate);
CF_EXPORT Boolean IsWindowActive(WindowRef window);

/* The application's windows, front to back: the first and the next one
 * (null after the last). */
CF_EXPORT WindowRef GetWindowList(void);
CF_EXPORT WindowRef GetNextWindow(WindowRef window);
/* The frontmost visible window, or null. */
CF_EXPORT WindowRef FrontWindow(void);

/* Bounds of a region in screen coordinates. Another region: paramErr.
 * Setting the content region moves and sizes
 * the window so that its content takes the bounds. */
CF_EXPORT OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect *globalBounds);
CF_EXPORT OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect *globalBounds);
CF_EXPORT OSStatus RepositionWindow(WindowRef window, WindowRef parentWindow, WindowPositionMethod method);

/* Titles. Copy: a new string the caller releases. */
CF_EXPORT OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
CF_EXPORT OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef *outString);

/* Properties: bytes stored under a creator and a tag (setting again
 * replaces them). Missing: errWindowPropertyNotFound. GetWindowProperty
 * copies at most inBufferSize bytes; outActualSize (may be null) gets the
 * number copied. */
CF_EXPORT OSStatus SetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                                     ByteCount propertySize, const void *propertyBuffer);
CF_EXPORT OSStatus GetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                                     ByteCount bufferSize, ByteCount *actualSize, void *propertyBuffer);
CF_EXPORT OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag,
                                         ByteCount *size);
CF_EXPORT OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator propertyCreator,
                                        PropertyTag propertyTag);

/* The window's event target (activation, close and commands; its controls'
 * events come on to it, and go on to the application's target). */
CF_EXPORT EventTargetRef GetWindowEventTarget(WindowRef inWindow);

CF_EXTERN_C_END

#endif
