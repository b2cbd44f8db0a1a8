// PDE_Semaphor: open, try and remove the instance marker.
#include "PDE_Semaphor.h"

#include "PerUserNames.h"
#include "PortPublisher.h"

#include <tcl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const size_t kNameBufferSize = 256;  // UTF-8 marker name, terminating NUL included
const mode_t kMarkerMode = 0600;     // the user's own; the pane probes as the same user
const unsigned kStaleChecks = 10;    // tries, 20 ms apart, before a count of 0 counts as stale
// Tries to take the marker made anew after a stale one was removed: a pane
// probing at that moment takes the count (and, as it must, the name of a
// marker nobody holds) for an instant, so a start keeps trying a while.
const unsigned kRetakeTries = 100;

// Writes the message text followed by the name as UTF-8, of any length.
void PrintNameMessage(const char *message, CFStringRef name) {
  char *text = nullptr;
  if (name) {
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(name), kCFStringEncodingUTF8) + 1;
    text = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (text && !CFStringGetCString(name, text, size, kCFStringEncodingUTF8)) text[0] = '\0';
  }
  printf("%s%s\n", message, text ? text : "");
  fflush(stdout);
  free(text);
}

// Whether the name still names this open semaphore: a probe that finds the
// count free removes the name, and may do so between an open and a try.
// Opening a name again gives the same address as long as it is not removed.
bool NamesSemaphore(const char *name, sem_t *handle) {
  sem_t *again = sem_open(name, 0);
  if (again == SEM_FAILED) return false;
  bool same = again == handle;
  sem_close(again);
  return same;
}

void SleepMilliseconds(long ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// After a successful try: whether the count taken is that of the semaphore
// the name stands for, also a moment later (a probe gives its count back
// first and removes the name after, so a count taken in between is of a
// semaphore nobody sees once the probe is done).
bool TakenUnderName(const char *name, sem_t *handle) {
  if (!NamesSemaphore(name, handle)) return false;
  SleepMilliseconds(20);
  return NamesSemaphore(name, handle);
}

// A write lock on the whole file, of this open file description: it holds
// across threads and is not dropped by other descriptors of the file.
int LockWhole(int fd) {
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole);
}

}  // namespace

// PDE_Semaphor: opens or creates the marker.
PDE_Semaphor::PDE_Semaphor(CFStringRef name)
    : semaphoreHandle(nullptr), semaphoreName(nullptr), holderLock(-1), holding(false), portPublished(false) {
  perUserName[0] = '\0';
  Tcl_SetErrno(0);
  if (name) semaphoreName = static_cast<CFStringRef>(CFRetain(name));

  char utf8[kNameBufferSize];
  if (!semaphoreName || !CFStringGetCString(semaphoreName, utf8, sizeof utf8, kCFStringEncodingUTF8)) {
    PrintNameMessage("JNI: Launchwarden. Semaphor construstor: Failed to created CString from received=",
                     semaphoreName);
    return;
  }
  printf("JNI: Launchwarden. Semaphor construstor: Received=%s\n", utf8);
  fflush(stdout);

  // The holder lock lives in the user's private folder, as the published
  // port does; a name too long for a file there leaves the lock unusable.
  holderLockPath = PDE_PerUserFilePath(utf8, kPDEHolderLockSuffix);

  sem_t *handle = SEM_FAILED;
  if (PDE_PerUserMarkerName(utf8, perUserName, sizeof perUserName)) {
    handle = sem_open(perUserName, O_CREAT, kMarkerMode, 1);
  } else {
    perUserName[0] = '\0';
    Tcl_SetErrno(ENAMETOOLONG);
  }
  int error = Tcl_GetErrno();
  printf("JNI: Launchwarden. Semaphor construstor: Semafor creation return: %d-\"%s\"\n", error, Tcl_ErrnoMsg(error));
  fflush(stdout);
  if (handle == SEM_FAILED) return;
  semaphoreHandle = handle;
}

// ~PDE_Semaphor: closes the marker and removes its name.
PDE_Semaphor::~PDE_Semaphor() {
  if (semaphoreHandle) sem_close(semaphoreHandle);
  if (semaphoreName) {
    char utf8[kNameBufferSize];
    if (CFStringGetCString(semaphoreName, utf8, sizeof utf8, kCFStringEncodingUTF8)) {
      // Only the holder removes the name: a process that found the marker
      // held (a second instance, which then ends) must leave it to the
      // application that runs.
      if (holding && perUserName[0]) sem_unlink(perUserName);
    } else {
      PrintNameMessage("JNI: Launchwarden. Semaphor destructor: Failed to created CString from received=",
                       semaphoreName);
    }
    CFRelease(semaphoreName);
    semaphoreName = nullptr;
    printf("JNI: Launchwarden. Semaphor destructor\n");
    fflush(stdout);
  }
  if (holding) {
    PortPublisherHolderEnds();
    // The lock file goes while it is still locked; a starter that locked
    // the file just removed finds its path names another file, and tries
    // again (takeHolderLock).
    if (holderLock >= 0) unlink(holderLockPath.c_str());
  }
  // Only now, with the name gone, may the next application take over.
  dropHolderLock();
}

// This process holds the marker from now on; a port it gave before is
// published for the user.
void PDE_Semaphor::becomeHolder() {
  holding = true;
  publishPort();
}

void PDE_Semaphor::publishPort() {
  if (portPublished) return;
  portPublished = true;
  char utf8[kNameBufferSize];
  std::string portPath;
  if (semaphoreName && CFStringGetCString(semaphoreName, utf8, sizeof utf8, kCFStringEncodingUTF8) &&
      holderLock >= 0)
    portPath = PDE_PerUserFilePath(utf8, kPDEPortFileSuffix);
  PortPublisherBecameHolder(portPath);
}

// isSemaphorLocked: one try, without blocking, to take the count.
Boolean PDE_Semaphor::isSemaphorLocked() {
  std::lock_guard<std::mutex> guard(tryMutex);
  HolderLock lock = holding ? kHolderLockTaken : takeHolderLock();
  // With the lock (and a marker name) this try makes this process the
  // holder, whatever the semaphore says: its port replaces an earlier
  // holder's before the count is taken, so a pane that finds the count
  // gone never reads a killed holder's port.
  if (!holding && lock == kHolderLockTaken && perUserName[0]) publishPort();

  if (!semaphoreHandle) {
    // No semaphore to try (the name does not fit, or another user made one
    // under it first): with the lock, this process is the only one of the
    // user's that runs, so it holds the marker all the same.
    if (holding || lock != kHolderLockTaken || !perUserName[0]) return true;
    printf("JNI: Launchwarden. Semaphor IsSemaphorLocked. No usable semaphor; the holder lock alone marks this "
           "instance: %s\n", holderLockPath.c_str());
    fflush(stdout);
    becomeHolder();
    return false;
  }

  // errno is left as the try finds it, as without the lock.
  int tried = sem_trywait(semaphoreHandle);
  int error = Tcl_GetErrno();
  printf("JNI: Launchwarden. Semaphor IsSemaphorLocked. Semafor trywait return: %d errno=%d-\"%s\"\n", tried, error,
         Tcl_ErrnoMsg(error));
  fflush(stdout);
  if (holding) {
    // The holder asking again: the count is its own and stays taken.
    if (tried == 0) sem_post(semaphoreHandle);
    return true;
  }
  if (tried == 0 && lock == kHolderLockBusy) {
    // Another of the user's applications holds the lock: the marker is
    // theirs (it is starting, or its name was just made anew), so the
    // count goes back.
    sem_post(semaphoreHandle);
    return true;
  }
  bool named = tried == 0 && TakenUnderName(perUserName, semaphoreHandle);
  if (named) {
    becomeHolder();
    return false;
  }
  if (tried == 0) {
    // The count of a semaphore whose name a probe removed: nobody sees it,
    // so the marker is taken anew by its name.
    sem_post(semaphoreHandle);
  } else if (lock != kHolderLockTaken) {
    return true;
  }

  // Count 0 and nobody holding the lock: either the pane's probe has the
  // count for a moment, or the last holder ended without its exit handlers.
  if (takeStaleMarker(lock == kHolderLockTaken) || lock == kHolderLockTaken) {
    // With the lock this process is the instance, also when the semaphore
    // could not be taken over (another user's, which it cannot remove).
    becomeHolder();
    return false;
  }
  dropHolderLock();
  return true;
}

// Takes the holder lock without waiting. Busy: another process has it;
// unusable: the companion file cannot be had (the marker then works as it
// would without the lock).
PDE_Semaphor::HolderLock PDE_Semaphor::takeHolderLock() {
  for (int attempt = 0; attempt < 10; ++attempt) {
    HolderLock lock = tryHolderLock();
    if (lock != kHolderLockTaken) return lock;
    // A holder ending at this moment removes the file it locked: the lock
    // counts only on the file the path still names.
    struct stat held, named;
    if (fstat(holderLock, &held) == 0 && stat(holderLockPath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return kHolderLockTaken;
    dropHolderLock();
  }
  return kHolderLockUnusable;
}

PDE_Semaphor::HolderLock PDE_Semaphor::tryHolderLock() {
  if (holderLock < 0) {
    if (holderLockPath.empty()) return kHolderLockUnusable;
    // The folder is the user's own; still, only a regular file of our own,
    // open to nobody else, serves.
    holderLock = open(holderLockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (holderLock < 0) return kHolderLockUnusable;
    struct stat file;
    if (fstat(holderLock, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != geteuid() ||
        (file.st_mode & 077) != 0) {
      dropHolderLock();
      return kHolderLockUnusable;
    }
  }
  if (LockWhole(holderLock) == 0) return kHolderLockTaken;
  bool busy = errno == EAGAIN || errno == EACCES;
  dropHolderLock();
  return busy ? kHolderLockBusy : kHolderLockUnusable;
}

void PDE_Semaphor::dropHolderLock() {
  if (holderLock >= 0) close(holderLock);
  holderLock = -1;
}

// With the count found 0, or taken from a semaphore no longer named: reopen
// the marker by name a few times (a probe gives its count back at once, a
// name removed at a holder's normal exit or by a probe is created afresh).
// With the holder lock held, a count still 0 has no process behind it, so
// the stale semaphore is removed and the marker made anew under the same
// name and mode, and tried a few times more (a probe may come in between).
bool PDE_Semaphor::takeStaleMarker(bool mayRemove) {
  if (!perUserName[0]) return false;
  const char *name = perUserName;
  for (unsigned check = 0; check < kStaleChecks + (mayRemove ? kRetakeTries : kStaleChecks); ++check) {
    if (check == kStaleChecks && mayRemove) {
      sem_unlink(name);
      char utf8[kNameBufferSize];
      if (!CFStringGetCString(semaphoreName, utf8, sizeof utf8, kCFStringEncodingUTF8)) utf8[0] = '\0';
      printf("JNI: Launchwarden. Semaphor IsSemaphorLocked. Removed stale semaphor of an ended process: %s\n", utf8);
      fflush(stdout);
    } else {
      SleepMilliseconds(20);
    }
    sem_t *handle = sem_open(name, O_CREAT, kMarkerMode, 1);
    if (handle == SEM_FAILED) continue;
    if (sem_trywait(handle) == 0) {
      if (TakenUnderName(name, handle)) {
        sem_close(semaphoreHandle);
        semaphoreHandle = handle;
        return true;
      }
      sem_post(handle);
    }
    sem_close(handle);
  }
  return false;
}
