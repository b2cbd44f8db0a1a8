// The job-parameters application's path, its instance marker, and the
// start of the connection with its published port.
#include "JavaServerLaunch.h"

#include <fcntl.h>
#include <semaphore.h>
#include <tcl.h>

#include "ConnectionThread.h"
#include "HIObjectThreadController.h"
#include "Trace.h"

/*
 * CreateJAPath: the plug-in's path with ".plugin" made ".app" and "PDEs" made "JA".
 */
CFStringRef CreateJAPath(CFBundleRef bundle) {
  PDE_DebugMessage("Create Path to JA", 0);
  if (!bundle) return nullptr;
  CFURLRef url = CFBundleCopyBundleURL(bundle);
  if (!url) return nullptr;
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  CFMutableStringRef jaPath = path ? CFStringCreateMutableCopy(kCFAllocatorDefault, 0, path) : nullptr;
  if (jaPath) {
    CFStringFindAndReplace(jaPath, CFSTR(".plugin"), CFSTR(".app"), CFRangeMake(0, CFStringGetLength(jaPath)), 0);
    CFStringFindAndReplace(jaPath, CFSTR("PDEs"), CFSTR("JA"), CFRangeMake(0, CFStringGetLength(jaPath)), 0);
  }
  CFRelease(url);
  if (path) CFRelease(path);
  return jaPath;
}

/*
 * StartConnectWithJavaServer: the published port, then the thread controller.
 */
OSStatus StartConnectWithJavaServer(PDECustomContext context) {
  // The URL is made from the file-system path, so that a path with blanks
  // or other characters a URL string must escape still names the bundle.
  CFURLRef url = context->jaPath ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, context->jaPath,
                                                                 kCFURLPOSIXPathStyle, true)
                                 : nullptr;
  CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
  CFTypeRef value = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, kPDEPortKey) : nullptr;

  OSStatus status = noErr;
  if (!value) {
    PDE_DebugMessage("PDE_PushButtonHandler: JavaServer is Work, but failed to get port number", 0);
    status = kPDELaunchNoPort;
  } else if (CFGetTypeID(value) != CFNumberGetTypeID()) {
    PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!!",
                                 value);
    status = kPDELaunchNoPort;
  } else {
    SInt32 port = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &port);
    PDE_DebugMessage("PDE_PushButtonHandler: JavaServer is Work, try to connect using port:", port);
    if (HIObjectThreadControllerCreate(setupThreadFunction, threadWorkingFunction, cleanThread, port, context,
                                       nullptr, nullptr) != noErr)
      status = kPDELaunchNoController;
  }
  if (bundle) CFRelease(bundle);
  if (url) CFRelease(url);
  return status;
}

/*
 * CheckServerUp: probes the instance marker without keeping it.
 */
Boolean CheckServerUp(CFStringRef pluginName) {
  PDE_DebugMessageWithCFObject("CheckServerUp: for version - ", pluginName);
  Boolean isServerUp = false;
  CFStringRef marker = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@%@"),
                                                kPDEInstanceMarkerPrefix, pluginName);
  char name[256];
  if (!marker || !CFStringGetCString(marker, name, sizeof name, kCFStringEncodingUTF8)) {
    PDE_DebugMessageWithCFObject("CheckServerUp: Failed to create string from received", pluginName);
  } else {
    Tcl_SetErrno(0);
    sem_t *semaphore = sem_open(name, O_CREAT, 0777, 1);
    PDE_DebugMessageWithChars("CheckServerUp: mutex name - ", name);
    int error = Tcl_GetErrno();
    if (semaphore == SEM_FAILED) {
      PDE_DebugMessage("CheckServerUp: Failed to create semaphor with error", error);
    } else {
      PDE_DebugMessage("CheckServerUp: Semaphor  was created, errno =", error);
      if (sem_trywait(semaphore) != 0) {
        // The count is taken: a running application holds it.
        sem_close(semaphore);
        isServerUp = true;
      } else {
        // Nobody holds it. The name goes while this probe still holds the
        // count, so an application starting now cannot take this marker
        // and then lose its name: it makes a new one.
        sem_unlink(name);
        sem_post(semaphore);
        sem_close(semaphore);
      }
    }
  }
  if (marker) CFRelease(marker);
  PDE_DebugMessage("CheckServerUp: Return isServerUp value:", isServerUp ? 1 : 0);
  return isServerUp;
}
