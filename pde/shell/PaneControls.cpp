// The pane's controls and window events.
#include "PaneControls.h"

#include <algorithm>

#include "ConnectionThreadEvents.h"
#include "JavaServerLaunch.h"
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

}  // namespace

/*
 * PDE_EmbedPaneCustomControls: the button {'quon', 7000} into the parent pane.
 */
OSStatus PDE_EmbedPaneCustomControls(PDECustomContext context, WindowRef nibWindow, ControlRef parentPane) {
  if (!context) return noErr;
  const ControlID buttonID = {kPDE_BUTTON_SIGNATURE, kPDE_BUTTON_ID};
  return PDE_EmbedControlToPanel(nibWindow, parentPane, &buttonID, &context->paneControls);
}

/*
 * PDE_EmbedControlToPanel: the control keeps its place relative to the nib
 * window's content, placed in the pane.
 */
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

/*
 * PDE_InstallPaneControlsHandlers: PushButtonHandler on the button.
 */
OSStatus PDE_InstallPaneControlsHandlers(PDECustomContext context) {
  PDEPaneControls *controls = &context->paneControls;
  return PDE_InstallPushButtonEventHandler(GetControlEventTarget(controls->pushButton),
                                           &controls->pushButtonHandlerRef, &controls->pushButtonHandlerUPP,
                                           PushButtonHandler, context);
}

/*
 * PDE_RemovePaneControlsHandlers: the button's handler goes.
 */
OSStatus PDE_RemovePaneControlsHandlers(PDECustomContext context) {
  PDEPaneControls *controls = &context->paneControls;
  return PDE_RemoveHelpEventHandler(&controls->pushButtonHandlerRef, &controls->pushButtonHandlerUPP);
}

/*
 * PDE_InstallPushButtonEventHandler: the control-hit event.
 */
OSStatus PDE_InstallPushButtonEventHandler(EventTargetRef target, EventHandlerRef *handlerRef,
                                           EventHandlerUPP *handlerUPP, EventHandlerProcPtr handler,
                                           void *userData) {
  OSStatus status =
      InstallOne(target, handler, kEventClassControl, kEventControlHit, userData, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler", status);
  return status;
}

/*
 * PDE_InstallHelpEventHandler: the process-command event on the window.
 */
OSStatus PDE_InstallHelpEventHandler(WindowRef window, EventHandlerRef *handlerRef, EventHandlerUPP *handlerUPP) {
  OSStatus status = InstallOne(GetWindowEventTarget(window), PDE_HandleHelpEvent, kEventClassCommand,
                               kEventCommandProcess, nullptr, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler", status);
  return status;
}

/*
 * PDE_InstallWindowActivateEventHandler: the window-activated event.
 */
OSStatus PDE_InstallWindowActivateEventHandler(WindowRef window, EventHandlerRef *handlerRef,
                                               EventHandlerUPP *handlerUPP, PDECustomContext context) {
  OSStatus status = InstallOne(GetWindowEventTarget(window), PDE_HandleWindowActivateEvent, kEventClassWindow,
                               kEventWindowActivated, context, handlerRef, handlerUPP);
  PDE_DebugMessage("InstallEventHandler for window activation", status);
  return status;
}

/*
 * PDE_RemoveHelpEventHandler: any of the three handlers.
 */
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

/*
 * PDE_HandleHelpEvent: reads the command and leaves it to the dialog.
 */
OSStatus PDE_HandleHelpEvent(EventHandlerCallRef, EventRef event, void *) {
  HICommand command = {};
  GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command), nullptr, &command);
  return eventNotHandledErr;
}

/*
 * PDE_HandleWindowActivateEvent: the dialog steps back while an exchange runs.
 */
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
