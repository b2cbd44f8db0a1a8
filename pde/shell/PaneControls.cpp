// The pane's controls and window events.
#include "PaneControls.h"

#include <algorithm>

#include "ConnectionThreadEvents.h"
#include "JavaServerLaunch.h"
#include "PaneStatus.h"
#include "Trace.h"

namespace {

SInt16 Width(const Rect &r) { return static_cast<SInt16>(r.right - r.left); }
SInt16 Height(const Rect &r) { return static_cast<SInt16>(r.bottom - r.top); }

// Wraps handler, installs it on target for one event type with userData and
// stores the reference and the wrapper.
OSStatus InstallOne(EventTargetRef target, EventHandlerProcPtr handler, UInt32 eventClass, UInt32 eventKind,
                    void *userData, EventHandlerRef *handlerRef, EventHandlerUPP *handlerUPP) {
  const EventTypeSpec spec = {eventClass, eventKind};
  EventHandlerUPP upp = NewEventHandlerUPP(handler);
  EventHandlerRef ref = nullptr;
  OSStatus status = InstallEventHandler(target, upp, 1, &spec, userData, &ref);
  *handlerRef = ref;
  *handlerUPP = upp;
  return status;
}

// Moves one more control of the status line into the pane as the button
// moves; null when the nib window has none (a nib of the button alone).
ControlRef EmbedStatusControl(WindowRef nibWindow, ControlRef pane, SInt32 id) {
  const ControlID controlID = {kPDE_BUTTON_SIGNATURE, id};
  PDEPaneControls embedded = {nullptr, nullptr, nullptr};
  if (PDE_EmbedControlToPanel(nibWindow, pane, &controlID, &embedded) != noErr) return nullptr;
  return embedded.pushButton;
}

// Asks the running exchange's thread to end as a cancel; the application
// keeps running.
void StopWaiting(PDECustomContext context) {
  PDE_DebugMessage("Pane status: the user stopped waiting for the job-parameters application", 0);
  context->stoppedWaiting = true;
  if (!context->threadQueue) return;
  EventRef term = nullptr;
  if (CreateEvent(kCFAllocatorDefault, kEventClassThreadController, kEventThreadTerminate, GetCurrentEventTime(),
                  kEventAttributeUserEvent, &term) == noErr) {
    PostEventToQueue(context->threadQueue, term, kEventPriorityStandard);
    ReleaseEvent(term);
  }
}

}  // namespace

// PDE_EmbedPaneCustomControls: the button {'quon', 7000} into the parent
// pane, and the status line's controls with it.
OSStatus PDE_EmbedPaneCustomControls(PDECustomContext context, WindowRef nibWindow, ControlRef parentPane) {
  if (!context) return noErr;
  const ControlID buttonID = {kPDE_BUTTON_SIGNATURE, kPDE_BUTTON_ID};
  OSStatus status = PDE_EmbedControlToPanel(nibWindow, parentPane, &buttonID, &context->paneControls);
  if (status != noErr) return status;
  context->statusHeadlineText = EmbedStatusControl(nibWindow, parentPane, kPDE_STATUS_TEXT_ID);
  context->statusDetailText = EmbedStatusControl(nibWindow, parentPane, kPDE_STATUS_DETAIL_ID);
  context->stopWaitingButton = EmbedStatusControl(nibWindow, parentPane, kPDE_STOP_WAITING_ID);
  // What the line says now: the parameters already attached, if any.
  CFStringRef summary = PDE_CreateParametersSummary(context);
  PDE_SetPaneStatus(context, summary ? kPDEStatusAttached : kPDEStatusIdle, summary);
  if (summary) CFRelease(summary);
  return noErr;
}

// PDE_HandlePaneButton: a press of the pane's button, told on the status
// line: opening while the application is found or started, then waiting
// (the thread controller) or why it failed.
OSStatus PDE_HandlePaneButton(EventHandlerCallRef call, EventRef event, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  if (context) PDE_SetPaneStatus(context, kPDEStatusOpening, nullptr);
  OSStatus status = PushButtonHandler(call, event, userData);
  if (!context) return status;
  if (context->launchStatus != noErr) {
    PDE_SetPaneStatus(context, PDE_StatusOfLaunchFailure(context->launchStatus), context->launchFailure);
    PDE_DebugMessageWithCFObject("Pane status: the press failed:", context->launchFailure);
  } else if (context->statusState == kPDEStatusOpening) {
    // Neither an exchange nor a failure: the press found nothing to do.
    PDE_SetPaneStatus(context, kPDEStatusIdle, nullptr);
  }
  return status;
}

// PDE_HandleStopWaiting: the stop-waiting button's hit.
OSStatus PDE_HandleStopWaiting(EventHandlerCallRef, EventRef, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  if (context) StopWaiting(context);
  return noErr;
}

// PDE_EmbedControlToPanel: the control keeps its place relative to the nib
// window's content, placed in the pane.
OSStatus PDE_EmbedControlToPanel(WindowRef nibWindow, ControlRef pane, const ControlID *controlID,
                                 PDEPaneControls *controls) {
  controls->pushButton = nullptr;
  ControlRef control = nullptr;
  OSStatus status = GetControlByID(nibWindow, controlID, &control);
  if (status != noErr) return status;

  Rect windowBounds = {0, 0, 0, 0};
  Rect paneBounds = {0, 0, 0, 0};
  Rect controlBounds = {0, 0, 0, 0};
  GetWindowBounds(nibWindow, kWindowContentRgn, &windowBounds);
  GetControlBounds(pane, &paneBounds);
  GetControlBounds(control, &controlBounds);

  const SInt16 dx = static_cast<SInt16>(
      paneBounds.left + std::max(0, (Width(paneBounds) - Width(windowBounds)) / 2));
  const SInt16 dy = static_cast<SInt16>(
      paneBounds.top + std::max(0, (Height(paneBounds) - Height(windowBounds)) / 2));
  OffsetRect(&controlBounds, dx, dy);
  SetControlBounds(control, &controlBounds);

  status = SetControlVisibility(control, true, false);
  if (status != noErr) return status;
  status = EmbedControl(control, pane);
  if (status == noErr) controls->pushButton = control;
  return status;
}

// PDE_InstallPaneControlsHandlers: PushButtonHandler on the button.
OSStatus PDE_InstallPaneControlsHandlers(PDECustomContext context) {
  PDEPaneControls *controls = &context->paneControls;
  OSStatus status = PDE_InstallPushButtonEventHandler(GetControlEventTarget(controls->pushButton),
                                                      &controls->pushButtonHandlerRef,
                                                      &controls->pushButtonHandlerUPP, PDE_HandlePaneButton, context);
  if (status == noErr && context->stopWaitingButton)
    PDE_InstallPushButtonEventHandler(GetControlEventTarget(context->stopWaitingButton),
                                      &context->stopWaitingHandlerRef, &context->stopWaitingHandlerUPP,
                                      PDE_HandleStopWaiting, context);
  return status;
}

// PDE_RemovePaneControlsHandlers: the button's handler goes.
OSStatus PDE_RemovePaneControlsHandlers(PDECustomContext context) {
  PDEPaneControls *controls = &context->paneControls;
  // The stop-waiting button's handler goes without a trace line of its own.
  if (context->stopWaitingHandlerRef) RemoveEventHandler(context->stopWaitingHandlerRef);
  if (context->stopWaitingHandlerUPP) DisposeEventHandlerUPP(context->stopWaitingHandlerUPP);
  context->stopWaitingHandlerRef = nullptr;
  context->stopWaitingHandlerUPP = nullptr;
  return PDE_RemoveHelpEventHandler(&controls->pushButtonHandlerRef, &controls->pushButtonHandlerUPP);
}

// PDE_InstallPushButtonEventHandler: the control-hit event.
OSStatus PDE_InstallPushButtonEventHandler(EventTargetRef target, EventHandlerRef *handlerRef,
                                           EventHandlerUPP *handlerUPP, EventHandlerProcPtr handler,
                                           void *userData) {
  OSStatus status =
      InstallOne(target, handler, kEventClassControl, kEventControlHit, userData, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler", status);
  return status;
}

// PDE_InstallHelpEventHandler: the process-command event on the window.
OSStatus PDE_InstallHelpEventHandler(WindowRef window, EventHandlerRef *handlerRef, EventHandlerUPP *handlerUPP) {
  OSStatus status = InstallOne(GetWindowEventTarget(window), PDE_HandleHelpEvent, kEventClassCommand,
                               kEventCommandProcess, nullptr, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler", status);
  return status;
}

// PDE_InstallWindowActivateEventHandler: the window-activated event.
OSStatus PDE_InstallWindowActivateEventHandler(WindowRef window, EventHandlerRef *handlerRef,
                                               EventHandlerUPP *handlerUPP, PDECustomContext context) {
  OSStatus status = InstallOne(GetWindowEventTarget(window), PDE_HandleWindowActivateEvent, kEventClassWindow,
                               kEventWindowActivated, context, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler for window activation", status);
  return status;
}

// PDE_RemoveHelpEventHandler: any of the three handlers.
OSStatus PDE_RemoveHelpEventHandler(EventHandlerRef *handlerRef, EventHandlerUPP *handlerUPP) {
  OSStatus status = noErr;
  if (*handlerRef) {
    PDE_DebugMessage("Removing event handler", 0);
    status = RemoveEventHandler(*handlerRef);
    *handlerRef = nullptr;
  }
  if (*handlerUPP) {
    DisposeEventHandlerUPP(*handlerUPP);
    *handlerUPP = nullptr;
  }
  return status;
}

// PDE_HandleHelpEvent: reads the command and leaves it to the dialog.
OSStatus PDE_HandleHelpEvent(EventHandlerCallRef, EventRef event, void *) {
  HICommand command = {};
  GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command), nullptr, &command);
  return eventNotHandledErr;
}

// PDE_HandleWindowActivateEvent: the dialog steps back while an exchange runs.
OSStatus PDE_HandleWindowActivateEvent(EventHandlerCallRef, EventRef, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  OSStatus status = eventNotHandledErr;
  if (context && !IsControlEnabled(context->paneControls.pushButton)) {
    WindowRef window = GetControlOwner(context->paneControls.pushButton);
    SendBehind(window, nullptr);
    ActivateWindow(window, false);
    status = noErr;
    if (context->threadQueue) {
      PDE_DebugMessage("PDE_HandleWindowActivateEvent some thread exists, send activation event", status);
      EventRef brtf = nullptr;
      if (CreateEvent(kCFAllocatorDefault, kEventClassThreadController, kEventBringToFront, GetCurrentEventTime(),
                      kEventAttributeUserEvent, &brtf) == noErr) {
        PostEventToQueue(context->threadQueue, brtf, kEventPriorityStandard);
        ReleaseEvent(brtf);
      }
      status = noErr;
    }
  }
  PDE_DebugMessage("PDE_HandleWindowActivateEvent", status);
  return status;
}
