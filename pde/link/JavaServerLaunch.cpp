// The pane's button: find the job-parameters application, or launch it and
// wait for it, then start the exchange.
#include "JavaServerLaunch.h"

#include <string.h>
#include <time.h>
#include <unistd.h>

#include "PaneTexts.h"
#include "Trace.h"

namespace {

// How often a launched process is looked at while the pane waits between
// two probes of the marker.
const long kProcessCheckMilliseconds = 50;
// A launched application found up whose published port has no listener
// yet: the port is read again this often, at most this many times, while
// the process runs (it took its marker a moment before its port file
// named its own listener).
const long kPortRetryMilliseconds = 100;
const int kPortRetries = 20;

// The reason of a launch that started no process.
void RecordLaunchFailure(PDECustomContext context, OSStatus status, OSStatus launchStatus) {
  CFStringRef path = context->jaPath ? context->jaPath : CFSTR("(no path)");
  CFStringRef reason = nullptr;
  if (status == kPDELaunchNoPath)
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_NO_USABLE_PATH, path);
  else if (status == kPDELaunchNoFileRef)
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_NOT_FOUND, path);
  else if (launchStatus == kLSNoExecutableErr)
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                      kPDE_REASON_NO_EXECUTABLE, path);
  else if (launchStatus == kLSNoLaunchPermissionErr)
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                      kPDE_REASON_MAY_NOT_RUN, path);
  else if (launchStatus == kLSNotAnApplicationErr)
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                      kPDE_REASON_NOT_AN_APPLICATION, path);
  else
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_NOT_STARTED,
                                      path, static_cast<int>(launchStatus));
  PDE_SetLaunchFailure(context, status, reason);
  if (reason) CFRelease(reason);
}

// The reason of a launched process that ended before it was up: how it
// ended, as Launch Services' keeper saw it, with the last line it wrote to
// its error output ("/usr/bin/java not found"), when it wrote one.
void RecordEarlyEnd(PDECustomContext context, const ProcessSerialNumber &process) {
  SInt32 kind = 0, value = 0;
  CFStringRef said = nullptr;
  if (LSCopyProcessEnd(&process, &kind, &value, &said) != noErr) {
    PDE_SetLaunchFailure(context, kPDELaunchExitedEarly, kPDE_REASON_ENDED_EARLY);
    return;
  }
  CFStringRef reason = nullptr;
  if (kind == kLSProcessEndExited) {
    PDE_DebugMessage("PDE_PushButtonHandler: The launched application's exit status", static_cast<int>(value));
    reason = said ? CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_EXITED_SAYING, said,
                                             static_cast<int>(value))
                  : CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_EXITED, static_cast<int>(value));
  } else {
    PDE_DebugMessage("PDE_PushButtonHandler: The launched application was ended by the signal",
                     static_cast<int>(value));
    const char *abbreviation = sigabbrev_np(static_cast<int>(value));
    CFStringRef signalName = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("SIG%s"),
                                                      abbreviation ? abbreviation : "?");
    reason = said ? CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_SIGNALED_SAYING, said,
                                             static_cast<int>(value), signalName)
                  : CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_SIGNALED,
                                             static_cast<int>(value), signalName);
    CFRelease(signalName);
  }
  if (said) {
    PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: The launched application's last words:", said);
    CFRelease(said);
  }
  PDE_SetLaunchFailure(context, kPDELaunchExitedEarly, reason ? reason : kPDE_REASON_ENDED_EARLY);
  if (reason) CFRelease(reason);
}

// Waits the time between two probes (seconds and milliseconds) while the
// launched process runs: false as soon as it has ended.
bool WaitWhileRunning(const ProcessSerialNumber &process, unsigned seconds, long milliseconds = 0) {
  struct timespec now, end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  end.tv_sec += seconds + milliseconds / 1000;
  end.tv_nsec += (milliseconds % 1000) * 1000000L;
  if (end.tv_nsec >= 1000000000L) {
    end.tv_sec += 1;
    end.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (GetProcessInformation(&process, nullptr) == procNotFound) return false;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long left = (end.tv_sec - now.tv_sec) * 1000L + (end.tv_nsec - now.tv_nsec) / 1000000L;
    if (left <= 0) return true;
    long step = left < kProcessCheckMilliseconds ? left : kProcessCheckMilliseconds;
    struct timespec pause = {0, step * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace

// PushButtonHandler: one press of the pane's button.
OSStatus PushButtonHandler(EventHandlerCallRef, EventRef, void *userData) {
  PDECustomContext context = static_cast<PDECustomContext>(userData);
  PDE_DebugMessage("Button Pressed", eventNotHandledErr);
  if (!context) return eventNotHandledErr;
  if (!context->jaPath) context->jaPath = CreateJAPath(context->bundle);

  CFTypeRef value = context->bundle ? CFBundleGetValueForInfoDictionaryKey(context->bundle, kCFBundleExecutableKey)
                                    : nullptr;
  if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return eventNotHandledErr;
  CFStringRef name = static_cast<CFStringRef>(value);
  PDE_SetLaunchFailure(context, noErr, nullptr);

  // 1. Running already: connect at once. A published port where nothing
  //    listens counts, this once, as no application running.
  if (CheckServerUp(name)) {
    if (StartConnectWithJavaServer(context) != kPDELaunchNotListening) return eventNotHandledErr;
    PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: Nothing listens for the running application of PPD", name);
    ForgetMarker(name);
  }

  // 2. Launch, then wait for the marker, probing every few seconds; a
  //    process that ends meanwhile ends the wait at once.
  ProcessSerialNumber process = {0, 0};
  OSStatus launchStatus = noErr;
  OSStatus launched = LaunchJavaServer(context->jaPath, &process, &launchStatus);
  if (launched == noErr) {
    bool ended = false;
    for (int poll = 0; poll < kPDEServerPollCount && !ended; ++poll) {
      ended = !WaitWhileRunning(process, kPDEServerPollSeconds);
      if (CheckServerUp(name)) {
        OSStatus connected = StartConnectWithJavaServer(context);
        for (int retry = 0; connected == kPDELaunchNotListening && retry < kPortRetries &&
                            WaitWhileRunning(process, 0, kPortRetryMilliseconds);
             ++retry)
          connected = StartConnectWithJavaServer(context);
        return eventNotHandledErr;
      }
    }
    if (ended) {
      PDE_DebugMessage("PDE_PushButtonHandler: The launched application ended before it was up",
                       static_cast<int>(process.lowLongOfPSN));
      RecordEarlyEnd(context, process);
    } else {
      PDE_SetLaunchFailure(context, kPDELaunchNeverUp, kPDE_REASON_NO_MARKER);
    }
  } else {
    RecordLaunchFailure(context, launched, launchStatus);
  }
  PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: Failed start java server for PPD", name);
  return eventNotHandledErr;
}

// StartJavaServer: launches the application bundle at the path.
OSStatus StartJavaServer(CFStringRef jaPath) {
  ProcessSerialNumber process;
  OSStatus launchStatus;
  return LaunchJavaServer(jaPath, &process, &launchStatus);
}

OSStatus LaunchJavaServer(CFStringRef jaPath, ProcessSerialNumber *process, OSStatus *launchStatus) {
  *process = ProcessSerialNumber{0, 0};
  *launchStatus = noErr;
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
  OSStatus status = LSOpenApplication(&parameters, process);
  if (status != noErr || process->lowLongOfPSN == 0) {
    PDE_DebugMessage("PDE_PushButtonHandler: Failed to Launch Java Server Application", status);
    *launchStatus = status;
    return kPDELaunchFailed;
  }
  PDE_DebugMessage("PDE_PushButtonHandler: Java Server Application was launched successfully", 0);
  return noErr;
}
