// The pane's button: find the job-parameters application, or launch it and
// wait for it, then start the exchange.
#include "JavaServerLaunch.h"

#include <unistd.h>

#include "Trace.h"

/*
 * PushButtonHandler: one press of the pane's button.
 */
OSStatus PushButtonHandler(EventHandlerCallRef, EventRef, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  PDE_DebugMessage("Button Pressed", eventNotHandledErr);
  if (!context) return eventNotHandledErr;
  if (!context->jaPath) context->jaPath = CreateJAPath(context->bundle);

  CFTypeRef value = context->bundle ? CFBundleGetValueForInfoDictionaryKey(context->bundle, kCFBundleExecutableKey)
                                    : nullptr;
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return eventNotHandledErr;
  CFStringRef name = static_cast<CFStringRef>(value);

  // Running already: connect at once.
  if (CheckServerUp(name)) {
    StartConnectWithJavaServer(context);
    return eventNotHandledErr;
  }
  // Launched: wait for its marker, probing every few seconds.
  if (StartJavaServer(context->jaPath) == noErr) {
    for (int poll = 0; poll < kPDEServerPollCount; ++poll) {
      sleep(kPDEServerPollSeconds);
      if (CheckServerUp(name)) {
        StartConnectWithJavaServer(context);
        return eventNotHandledErr;
      }
    }
  }
  PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: Failed start java server for PPD", name);
  return eventNotHandledErr;
}

/*
 * StartJavaServer: launches the application bundle at the path.
 */
OSStatus StartJavaServer(CFStringRef jaPath) {
  if (!jaPath) return kPDELaunchNoPath;
  PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: Start java server from path: ", jaPath);
  char path[1024];
  if (!CFStringGetCString(jaPath, path, sizeof path, kCFStringEncodingUTF8)) {
    PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: Failed to create CString from: ", jaPath);
    return kPDELaunchNoPath;
  }
  FSRef application;
  if (FSPathMakeRef(reinterpret_cast<const UInt8 *>(path), &application, nullptr) != noErr) return kPDELaunchNoFileRef;

  // No arguments, documents or initial event; no new instance asked for.
  LSApplicationParameters parameters = {};
  parameters.version = 0;
  parameters.flags = kLSLaunchNoParams;
  parameters.application = &application;
  parameters.asyncLaunchRefCon = nullptr;
  parameters.environment = nullptr;
  parameters.argv = nullptr;
  parameters.initialEvent = nullptr;
  ProcessSerialNumber process = {0, 0};
  OSStatus status = LSOpenApplication(&parameters, &process);
  if (status != noErr || process.lowLongOfPSN == 0) {
    PDE_DebugMessage("PDE_PushButtonHandler: Failed to Launch Java Server Application", status);
    return kPDELaunchFailed;
  }
  PDE_DebugMessage("PDE_PushButtonHandler: Java Server Application was launched successfully", 0);
  return noErr;
}
