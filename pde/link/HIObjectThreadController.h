// The thread controller: an HIObject on the pane thread that starts one
// connection thread, learns its event queue and, when the thread has ended,
// hands the response to the pane, cleans up and enables the button again.
#ifndef CHROMA_HIOBJECTTHREADCONTROLLER_H
#define CHROMA_HIOBJECTTHREADCONTROLLER_H

#include <Carbon/Carbon.h>
#include <HIToolbox/HIObject.h>

#include "ConnectionThread.h"
#include "PaneContext.h"

#define kThreadControllerClassID CFSTR("com.quon.print.pde.HIObjectThreadController")

typedef ThreadParams *(*ThreadSetupProc)(CFStringRef request, SInt32 port);
typedef void (*ThreadTermProc)(ThreadParams *params);

// One controller's record (zeroed at construction).
struct ThreadControllerData {
  HIObjectRef object;
  MPTaskID task;              // 0 once the thread's end has been handled
  ThreadSetupProc setupProc;
  TaskProc entryProc;
  ThreadTermProc termProc;
  SInt32 port;
  ThreadParams *params;
  PDECustomContext context;   // null once detached
  EventQueueRef threadQueue;  // the thread's queue from its 'Updt', until its end
};

// Creates the controller, which starts the thread at once. The controller
// releases itself when its thread's end has been handled; *outObject (may
// be null) receives it without a reference of the caller's own, or null when
// no thread was started (the controller is then gone already).
OSStatus HIObjectThreadControllerCreate(ThreadSetupProc setupProc, TaskProc entryProc, ThreadTermProc termProc,
                                        SInt32 port, PDECustomContext context, void *unused,
                                        HIObjectRef *outObject);
// The controller class's identifier; registers the class on the first call.
CFStringRef GetThreadControllerClass(void);
OSStatus ThreadControllerHandler(EventHandlerCallRef call, EventRef event, void *userData);
OSStatus HIObjectThreadControllerStartThread(HIObjectRef object);
void HIObjectThreadControllerTermThread(HIObjectRef object);

// For a pane context that goes away while an exchange runs (the dialog is
// closed): every controller of the context forgets it and asks its thread to
// end; the controller then cleans up without touching the context. Call on
// the pane thread before releasing the context.
void HIObjectThreadControllerDetachContext(PDECustomContext context);

#endif
