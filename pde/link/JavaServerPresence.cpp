// The job-parameters application's path, its instance marker, and the
// start of the connection with its published port.
#include "JavaServerLaunch.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <tcl.h>
#include <time.h>
#include <unistd.h>

#include <CFNetwork/CFSocketStream.h>

#include "ConnectionThread.h"
#include "HIObjectThreadController.h"
#include "PerUserNames.h"
#include "PaneTexts.h"
#include "Trace.h"

namespace {

// The marker name ("%@%@": prefix and plug-in name) as UTF-8 into buffer.
bool MarkerName(CFStringRef pluginName, char *buffer, size_t size) {
  CFStringRef marker = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, CFSTR("%@%@"),
                                                kPDEInstanceMarkerPrefix, pluginName);
  bool made = marker && CFStringGetCString(marker, buffer, static_cast<CFIndex>(size), kCFStringEncodingUTF8);
  if (marker) CFRelease(marker);
  return made;
}

enum HolderState { kHolderLockHeld, kHolderLockFree, kHolderLockUnusable };

// How long ForgetMarker waits for an ending holder's lock, and how often it looks.
const long kEndingHolderMilliseconds = 2000;
const long kEndingHolderStepMilliseconds = 20;

// Whether a running application holds the marker's holder lock, tested
// without taking it (an application starting at this moment must get it).
HolderState HolderLockState(const char *markerName) {
  std::string path = PDE_PerUserFilePath(markerName, kPDEHolderLockSuffix);
  if (path.empty()) return kHolderLockUnusable;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kHolderLockFree : kHolderLockUnusable;
  struct stat file;
  HolderState state = kHolderLockUnusable;
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid() &&
      fcntl(fd, F_OFD_GETLK, &whole) == 0)
    state = whole.l_type == F_UNLCK ? kHolderLockFree : kHolderLockHeld;
  close(fd);
  return state;
}

// The published port's value (caller releases), or null: the user's own
// file first, then PDE_PORT in the application bundle's Info.plist as it is
// on disk now.
CFTypeRef CopyPublishedPort(PDECustomContext context, const char *markerName) {
  std::string path = markerName ? PDE_PerUserFilePath(markerName, kPDEPortFileSuffix) : std::string();
  if (!path.empty()) {
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.c_str()), static_cast<CFIndex>(path.size()), false);
    CFDataRef data = nullptr;
    SInt32 error = 0;
    CFTypeRef value = nullptr;
    if (url && CFURLCreateDataAndPropertiesFromResource(kCFAllocatorDefault, url, &data, nullptr, nullptr, &error) &&
        data) {
      CFPropertyListRef plist =
          CFPropertyListCreateFromXMLData(kCFAllocatorDefault, data, kCFPropertyListImmutable, nullptr);
      if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) {
        value = CFDictionaryGetValue(static_cast<CFDictionaryRef>(plist), kPDEPortKey);
        if (value) CFRetain(value);
      }
      if (plist) CFRelease(plist);
    }
    if (data) CFRelease(data);
    if (url) CFRelease(url);
    if (value) return value;
  }
  // The URL is made from the file-system path, so that a path with blanks
  // or other characters a URL string must escape still names the bundle.
  CFURLRef url = context->jaPath ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, context->jaPath,
                                                                 kCFURLPOSIXPathStyle, true)
                                 : nullptr;
  CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
  CFTypeRef value = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, kPDEPortKey) : nullptr;
  if (value) CFRetain(value);
  if (bundle) CFRelease(bundle);
  if (url) CFRelease(url);
  return value;
}

// Why no port was found: the status and the reason for the pane context.
void RecordNoPort(PDECustomContext context, const char *markerName) {
  bool perUser = markerName && !PDE_PerUserFilePath(markerName, kPDEPortFileSuffix).empty();
  char contents[1100] = "";
  bool writable = true;
  if (context->jaPath && CFStringGetCString(context->jaPath, contents, 1024, kCFStringEncodingUTF8)) {
    strcat(contents, "/Contents");
    writable = access(contents, W_OK) == 0;
  }
  if (!perUser && !writable) {
    CFStringRef reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                                  kPDE_REASON_PORT_UNWRITABLE,
                                                  contents);
    PDE_SetLaunchFailure(context, kPDELaunchPortUnwritable, reason);
    if (reason) CFRelease(reason);
  } else {
    PDE_SetLaunchFailure(context, kPDELaunchNoPort, kPDE_REASON_NO_PORT);
  }
}

// Before anything is sent: the port must be the user's own application's.
OSStatus CheckListener(PDECustomContext context, SInt32 port) {
  UInt32 other = 0;
  SInt32 owner = CFNetworkGetLoopbackListenerOwner(port, &other);
  CFStringRef reason = nullptr;
  OSStatus status = noErr;
  if (owner == kCFLoopbackListenerForeign) {
    PDE_DebugMessage("PDE_PushButtonHandler: Refused to connect: the port belongs to the user", static_cast<int>(other));
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr,
                                      kPDE_REASON_FOREIGN_LISTENER,
                                      static_cast<int>(port), static_cast<unsigned>(other));
    status = kPDELaunchForeignListener;
  } else if (owner == kCFLoopbackListenerNone) {
    PDE_DebugMessage("PDE_PushButtonHandler: Nothing listens on the port", port);
    reason = CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, kPDE_REASON_NOT_LISTENING,
                                      static_cast<int>(port));
    status = kPDELaunchNotListening;
  } else if (owner == kCFLoopbackListenerUnknown) {
    PDE_DebugMessage("PDE_PushButtonHandler: Cannot tell who listens on the port", port);
  }
  if (status != noErr) PDE_SetLaunchFailure(context, status, reason);
  if (reason) CFRelease(reason);
  return status;
}

}  // namespace

// CreateJAPath: the plug-in's path with ".plugin" made ".app" and "PDEs" made "JA".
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

// StartConnectWithJavaServer: the published port, then the thread controller.
OSStatus StartConnectWithJavaServer(PDECustomContext context) {
  char marker[256];
  CFTypeRef name = context->bundle ? CFBundleGetValueForInfoDictionaryKey(context->bundle, kCFBundleExecutableKey)
                                   : nullptr;
  bool named = name && CFGetTypeID(name) == CFStringGetTypeID() &&
               MarkerName(static_cast<CFStringRef>(name), marker, sizeof marker);
  CFTypeRef value = CopyPublishedPort(context, named ? marker : nullptr);

  OSStatus status = noErr;
  if (!value) {
    PDE_DebugMessage("PDE_PushButtonHandler: JavaServer is Work, but failed to get port number", 0);
    status = kPDELaunchNoPort;
    RecordNoPort(context, named ? marker : nullptr);
  } else if (CFGetTypeID(value) != CFNumberGetTypeID()) {
    PDE_DebugMessageWithCFObject("PDE_PushButtonHandler: JavaServer is Work. The port number is not number type!!!",
                                 value);
    status = kPDELaunchNoPort;
    PDE_SetLaunchFailure(context, status, kPDE_REASON_PORT_NOT_A_NUMBER);
  } else {
    SInt32 port = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &port);
    PDE_DebugMessage("PDE_PushButtonHandler: JavaServer is Work, try to connect using port:", port);
    status = CheckListener(context, port);
    if (status == noErr && HIObjectThreadControllerCreate(setupThreadFunction, threadWorkingFunction, cleanThread,
                                                          port, context, nullptr, nullptr) != noErr) {
      status = kPDELaunchNoController;
      PDE_SetLaunchFailure(context, status, kPDE_REASON_NO_CONNECTION_THREAD);
    }
    if (status == noErr) PDE_SetLaunchFailure(context, noErr, nullptr);
  }
  if (value) CFRelease(value);
  return status;
}

// CheckServerUp: probes the instance marker without keeping it.
Boolean CheckServerUp(CFStringRef pluginName) {
  PDE_DebugMessageWithCFObject("CheckServerUp: for version - ", pluginName);
  Boolean isServerUp = false;
  char marker[256], name[256];
  if (!MarkerName(pluginName, marker, sizeof marker)) {
    PDE_DebugMessageWithCFObject("CheckServerUp: Failed to create string from received", pluginName);
  } else {
    // The user's own semaphore: the marker name followed by the user id.
    Tcl_SetErrno(0);
    sem_t *semaphore = SEM_FAILED;
    if (PDE_PerUserMarkerName(marker, name, sizeof name))
      semaphore = sem_open(name, O_CREAT, 0600, 1);
    else
      Tcl_SetErrno(ENAMETOOLONG);
    PDE_DebugMessageWithChars("CheckServerUp: mutex name - ", PDE_PerUserMarkerName(marker, name, sizeof name) ? name
                                                                                                            : marker);
    int error = Tcl_GetErrno();
    HolderState holder = HolderLockState(marker);
    if (semaphore == SEM_FAILED) {
      PDE_DebugMessage("CheckServerUp: Failed to create semaphor with error", error);
      // Without a semaphore to try, the holder lock alone tells.
      isServerUp = holder == kHolderLockHeld;
    } else {
      PDE_DebugMessage("CheckServerUp: Semaphor  was created, errno =", error);
      if (sem_trywait(semaphore) != 0) {
        if (holder == kHolderLockFree) {
          // The count is taken but no process holds the lock: the holder
          // ended without its exit handlers (killed). The marker goes, and
          // the application is started as on a first start.
          PDE_DebugMessageWithChars("CheckServerUp: Removed stale marker of an ended application", name);
          sem_unlink(name);
        } else {
          // A running application holds it.
          isServerUp = true;
        }
        sem_close(semaphore);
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
  PDE_DebugMessage("CheckServerUp: Return isServerUp value:", isServerUp ? 1 : 0);
  return isServerUp;
}

// ForgetMarker: after the application's port refused a connection, its
// marker counts as stale unless a running application holds its lock. A
// holder whose listener is gone is ending (it quit, or was killed and the
// system is still closing its files): its lock is waited for a moment, so
// that a press right after the end starts a new application instead of one
// that finds the lock held and leaves.
void ForgetMarker(CFStringRef pluginName) {
  char marker[256], name[256];
  if (!MarkerName(pluginName, marker, sizeof marker) || !PDE_PerUserMarkerName(marker, name, sizeof name)) return;
  for (long waited = 0; HolderLockState(marker) == kHolderLockHeld; waited += kEndingHolderStepMilliseconds) {
    if (waited >= kEndingHolderMilliseconds) return;
    struct timespec pause = {0, kEndingHolderStepMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
  PDE_DebugMessageWithChars("CheckServerUp: Removed stale marker of an ended application", name);
  sem_unlink(name);
}
