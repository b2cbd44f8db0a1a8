/* Window front: the window that holds a Java component's view, window
   levels, ordering a window in front and making it key.

   The view comes from a locked JAWT drawing surface (JAWT_GetAWT, declared
   in the JDK's jawt.h, is provided beside these calls: it loads the JVM's
   own libjawt at run time). Every call below is valid only while that
   drawing surface is locked: the lock is what makes it safe to talk to the
   toolkit's display connection. Views and windows are not owned by the
   caller and are never released. */
#ifndef CHROMA_WINDOWFRONT_H
#define CHROMA_WINDOWFRONT_H

#include <MacTypes.h>

CF_EXTERN_C_BEGIN

typedef struct __NSView *NSViewRef;
typedef struct __NSWindow *NSWindowRef;

typedef int32_t CGWindowLevel;
typedef int32_t CGWindowLevelKey;

enum {
  kCGBaseWindowLevelKey = 0,
  kCGMinimumWindowLevelKey = 1,
  kCGDesktopWindowLevelKey = 2,
  kCGBackstopMenuLevelKey = 3,
  kCGNormalWindowLevelKey = 4,
  kCGFloatingWindowLevelKey = 5,
  kCGTornOffMenuWindowLevelKey = 6,
  kCGDockWindowLevelKey = 7,
  kCGMainMenuWindowLevelKey = 8,
  kCGStatusWindowLevelKey = 9,
  kCGModalPanelWindowLevelKey = 10,
  kCGPopUpMenuWindowLevelKey = 11,
  kCGDraggingWindowLevelKey = 12,
  kCGScreenSaverWindowLevelKey = 13,
  kCGMaximumWindowLevelKey = 14,
  kCGOverlayWindowLevelKey = 15,
  kCGHelpWindowLevelKey = 16,
  kCGUtilityWindowLevelKey = 17,
  kCGDesktopIconWindowLevelKey = 18,
  kCGCursorWindowLevelKey = 19,
  kCGAssistiveTechHighWindowLevelKey = 20
};

/* The level windows of the given kind sit at; ordinary windows are at the
   normal level (0), and higher levels stay above lower ones. An unknown key
   gives the normal level. */
CF_EXPORT CGWindowLevel CGWindowLevelForKey(CGWindowLevelKey key);

/* The view at the start of a locked drawing surface's platform part (the
   platformInfo of its JAWT_DrawingSurfaceInfo). NULL for NULL. */
CF_EXPORT NSViewRef NSViewFromDrawingSurfacePlatformInfo(void *platformInfo);

/* [view window]: the top-level window that holds the view, or NULL when the
   view is in no window. */
CF_EXPORT NSWindowRef NSViewWindow(NSViewRef view);

/* [window setLevel:]. A level above the normal one keeps the window above
   ordinary windows (where a window manager runs that can do so). */
CF_EXPORT void NSWindowSetLevel(NSWindowRef window, CGWindowLevel level);

/* [window orderFrontRegardless]: to the top of the stacking order, whether
   or not the application is active. */
CF_EXPORT void NSWindowOrderFrontRegardless(NSWindowRef window);

/* [window makeKeyAndOrderFront:sender]: to the front, and the window that
   receives the keyboard. The sender is not read. */
CF_EXPORT void NSWindowMakeKeyAndOrderFront(NSWindowRef window, const void *sender);

CF_EXTERN_C_END

#endif
