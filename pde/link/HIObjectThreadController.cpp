// The thread controller: an HIObject subclass that runs one exchange's
// connection thread from the pane thread's side.
#include "HIObjectThreadController.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ConnectionThreadEvents.h"
#include "ContextExchange.h"
#include "PaneStatus.h"
#include "PaneTexts.h"
#include "Trace.h"

namespace {

const EventTypeSpec kFactoryEvents[] = {
    {kEventClassHIObject, kEventHIObjectConstruct},
    {kEventClassHIObject, kEventHIObjectDestruct},
    {kEventClassHIObject, kEventHIObjectInitialize},
    {kEventClassThreadController, kEventThreadUpdate},
    {kEventClassThreadController, kEventThreadTerminate},
};

HIObjectClassRef theClass = nullptr;

// Every controller alive, so that a context that goes away can be detached
// from them. Used on the pane thread only.
std::vector<ThreadControllerData *> gControllers;

ThreadControllerData *RecordOf(HIObjectRef object) {
  return static_cast<ThreadControllerData *>(HIObjectDynamicCast(object, GetThreadControllerClass()));
}

// A 'Thrc' event with no parameters to a connection thread's queue.
void PostToThread(EventQueueRef queue, UInt32 kind) {
  EventRef event = nullptr;
  if (CreateEvent(kCFAllocatorDefault, kEventClassThreadController, kind, GetCurrentEventTime(),
                  kEventAttributeUserEvent, &event) != noErr)
    return;
  PostEventToQueue(queue, event, kEventPriorityStandard);
  ReleaseEvent(event);
}

template <class T>
OSStatus ReadPointer(EventRef event, EventParamName name, T *out) {
  void *value = nullptr;
  OSStatus status = GetEventParameter(event, name, typeVoidPtr, nullptr, sizeof value, nullptr, &value);
  if (status == noErr) *out = reinterpret_cast<T>(value);
  return status;
}

template <class T>
OSStatus WritePointer(EventRef event, EventParamName name, T value) {
  void *pointer = reinterpret_cast<void *>(value);
  return SetEventParameter(event, name, typeVoidPtr, sizeof pointer, &pointer);
}

// 'hiob' construct: a zeroed record that later calls receive.
OSStatus Construct(EventRef event) {
  ThreadControllerData *record = static_cast<ThreadControllerData *>(std::calloc(1, sizeof(ThreadControllerData)));
  if (!record) return eventNotHandledErr;
  OSStatus status = GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr,
                                      sizeof record->object, nullptr, &record->object);
  if (status == noErr) status = WritePointer(event, kEventParamHIObjectInstance, record);
  if (status != noErr) {
    std::free(record);
    return status;
  }
  gControllers.push_back(record);
  return status;
}

// 'hiob' initialize: the procedures, port and context, then the thread.
OSStatus Initialize(EventHandlerCallRef call, EventRef event, ThreadControllerData *record) {
  OSStatus status = CallNextEventHandler(call, event);
  if (status != noErr) return status;
  ReadPointer(event, kEventParamSetupProc, &record->setupProc);
  ReadPointer(event, kEventParamEntryProc, &record->entryProc);
  ReadPointer(event, kEventParamTermProc, &record->termProc);
  GetEventParameter(event, kEventParamPortNumber, typeSInt32, nullptr, sizeof record->port, nullptr, &record->port);
  ReadPointer(event, kEventParamPaneContext, &record->context);
  HIObjectThreadControllerStartThread(record->object);
  return noErr;
}

// 'Thrc' 'Updt': the thread is connected; the pane may now talk to it.
void Connected(EventRef event, ThreadControllerData *record) {
  EventQueueRef queue = nullptr;
  if (ReadPointer(event, kEventParamThreadQueue, &queue) != noErr || !queue) return;
  // ThreadParams holds the queue until the thread's end has been handled,
  // so the pane may post to it until then even when the thread is gone.
  record->threadQueue = queue;
  if (record->context) {
    record->context->threadQueue = queue;
  } else {
    // Detached before the thread was connected: it ends now.
    PostToThread(queue, kEventThreadTerminate);
  }
}

// The status line of an exchange that ended without a response.
void TellNoResponse(PDECustomContext context, const ThreadParams *params, SInt32 port) {
  if (params->error != 0) {
    PDE_DebugMessage("Pane status: no connection to the application's port", static_cast<int>(port));
    PDE_SetPaneStatus(context, kPDEStatusUnreachable, kPDE_REASON_NO_CONNECTION);
  } else if (params->answerCut) {
    PDE_SetPaneStatus(context, kPDEStatusBadAnswer, kPDE_REASON_ANSWER_CUT_SHORT);
  } else {
    PDE_SetPaneStatus(context, kPDEStatusStopped, nullptr);
  }
}

}  // namespace

// GetThreadControllerClass: registered once, on the first call.
CFStringRef GetThreadControllerClass(void) {
  if (!theClass) {
    HIObjectRegisterSubclass(kThreadControllerClassID, nullptr, 0, ThreadControllerHandler,
                             sizeof kFactoryEvents / sizeof kFactoryEvents[0], kFactoryEvents, nullptr, &theClass);
  }
  return kThreadControllerClassID;
}

// HIObjectThreadControllerCreate: the object, whose initialize starts the thread.
OSStatus HIObjectThreadControllerCreate(ThreadSetupProc setupProc, TaskProc entryProc, ThreadTermProc termProc,
                                        SInt32 port, PDECustomContext context, void *,
                                        HIObjectRef *outObject) {
  if (outObject) *outObject = nullptr;
  EventRef event = nullptr;
  OSStatus status = CreateEvent(kCFAllocatorDefault, kEventClassHIObject, kEventHIObjectInitialize,
                                GetCurrentEventTime(), kEventAttributeUserEvent, &event);
  if (status != noErr) return status;
  status = WritePointer(event, kEventParamSetupProc, setupProc);
  if (status == noErr) status = WritePointer(event, kEventParamEntryProc, entryProc);
  if (status == noErr) status = WritePointer(event, kEventParamTermProc, termProc);
  if (status == noErr) status = SetEventParameter(event, kEventParamPortNumber, typeSInt32, sizeof port, &port);
  if (status == noErr) status = WritePointer(event, kEventParamPaneContext, context);

  HIObjectRef object = nullptr;
  if (status == noErr) status = HIObjectCreate(GetThreadControllerClass(), event, &object);
  ReleaseEvent(event);
  if (status != noErr || !object) return status;

  // No thread runs (setup failed, or the thread did not start): nothing
  // will ever end this controller, so it goes at once.
  ThreadControllerData *record = RecordOf(object);
  if (!record || !record->task) {
    CFRelease(object);
    return noErr;
  }
  if (outObject) *outObject = object;
  return noErr;
}

// ThreadControllerHandler: the class's events.
OSStatus ThreadControllerHandler(EventHandlerCallRef call, EventRef event, void *userData) {
  ThreadControllerData *record = static_cast<ThreadControllerData *>(userData);
  const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
  if (cls == kEventClassHIObject) {
    switch (kind) {
      case kEventHIObjectConstruct:
        return Construct(event);
      case kEventHIObjectInitialize:
        return Initialize(call, event, record);
      case kEventHIObjectDestruct:
        gControllers.erase(std::remove(gControllers.begin(), gControllers.end(), record), gControllers.end());
        std::free(record);
        return eventNotHandledErr;
      default:
        return eventNotHandledErr;
    }
  }
  if (cls == kEventClassThreadController && kind == kEventThreadUpdate) {
    Connected(event, record);
    return eventNotHandledErr;
  }
  if (cls == kEventClassThreadController && kind == kEventThreadTerminate) {
    HIObjectThreadControllerTermThread(record->object);
    return eventNotHandledErr;
  }
  return eventNotHandledErr;
}

// HIObjectThreadControllerStartThread: the request, the streams, the thread.
OSStatus HIObjectThreadControllerStartThread(HIObjectRef object) {
  ThreadControllerData *record = RecordOf(object);
  EventTargetRef target = HIObjectGetEventTarget(object);
  if (!record || !record->context || !record->setupProc || !record->entryProc || !record->termProc) return paramErr;
  PDECustomContext context = record->context;

  CFStringRef request = CreateXMLStringFromContext(context);
  PDE_DebugMessageWithCFObject("PDE XML to send:\n", request);

  OSStatus status = noErr;
  record->params = record->setupProc(request, record->port);
  if (!record->params) {
    status = memFullErr;
  } else {
    record->params->eventTarget = target;
    if (context->guid) record->params->guid = static_cast<CFStringRef>(CFRetain(context->guid));
    if (record->params->error == 0) {
      UpdateButtons(&context->paneControls, true);
      status = MPCreateTask(record->entryProc, record->params, 0, nullptr, nullptr, nullptr, 0, &record->task);
      if (status != noErr) {
        // The thread did not start: the pane is idle again at once.
        record->task = nullptr;
        UpdateButtons(&context->paneControls, false);
      } else {
        context->stoppedWaiting = false;
        PDE_SetPaneStatus(context, kPDEStatusWaiting, nullptr);
      }
    }
    if (!record->task)
      PDE_SetPaneStatus(context, kPDEStatusUnreachable, kPDE_REASON_NO_CONNECTION_THREAD);
    // Without a thread the record is not used again.
    if (!record->task) {
      record->termProc(record->params);
      record->params = nullptr;
    }
  }
  if (request) CFRelease(request);
  return status;
}

// HIObjectThreadControllerTermThread: the thread has ended.
void HIObjectThreadControllerTermThread(HIObjectRef object) {
  ThreadControllerData *record = RecordOf(object);
  if (!record || !record->task) return;  // handled already
  record->task = nullptr;
  record->threadQueue = nullptr;  // it goes with the thread's record
  PDECustomContext context = record->context;
  if (context) context->threadQueue = nullptr;
  if (context && context->stoppedWaiting) {
    // The user gave up on this exchange: whatever came is not taken.
    context->stoppedWaiting = false;
    PDE_SetPaneStatus(context, kPDEStatusStoppedWaiting, nullptr);
  } else if (context && record->params->response) {
    SyncXMLParamsToContext(context, record->params->response);  // tells its outcome on the status line
  } else if (context) {
    TellNoResponse(context, record->params, record->port);
  }
  record->termProc(record->params);
  record->params = nullptr;
  if (context) UpdateButtons(&context->paneControls, false);
  CFRelease(object);  // the destruct event frees the record
}

// HIObjectThreadControllerDetachContext: the context is going away.
void HIObjectThreadControllerDetachContext(PDECustomContext context) {
  if (!context) return;
  for (ThreadControllerData *record : gControllers) {
    if (record->context != context) continue;
    record->context = nullptr;
    context->threadQueue = nullptr;
    // A connected thread is asked to end; one still connecting is asked
    // when its 'Updt' arrives.
    if (record->task && record->threadQueue) PostToThread(record->threadQueue, kEventThreadTerminate);
  }
}
