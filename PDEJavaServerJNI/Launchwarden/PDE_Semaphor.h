// PDE_Semaphor: the instance marker of the job-parameters application.
//
// A named POSIX semaphore, initial count 1, named by the text the
// application passes followed by "." and the user id, mode 0600: each
// user's own (PerUserNames.h). A count of 0 means held: the application
// that took it runs. The pane probes the same semaphore to learn whether an
// application runs.
#ifndef CHROMA_PDE_SEMAPHOR_H
#define CHROMA_PDE_SEMAPHOR_H

#include <CoreFoundation/CoreFoundation.h>

#include <semaphore.h>

#include <mutex>
#include <string>

class PDE_Semaphor {
 public:
  // Opens the marker of that name, creating it with count 1 when it does
  // not exist. The name is retained.
  explicit PDE_Semaphor(CFStringRef name);
  // Closes the marker and removes its name; the count is not given back.
  virtual ~PDE_Semaphor();

  // True when the count could not be taken (another holder has it, this
  // process took it before, or there is no usable marker); false when this
  // call took it. A taken count stays taken until the process ends.
  Boolean isSemaphorLocked();

 private:
  PDE_Semaphor(const PDE_Semaphor &) = delete;
  PDE_Semaphor &operator=(const PDE_Semaphor &) = delete;

  enum HolderLock { kHolderLockTaken, kHolderLockBusy, kHolderLockUnusable };
  HolderLock takeHolderLock();
  HolderLock tryHolderLock();
  void dropHolderLock();
  bool takeStaleMarker(bool mayRemove);

  sem_t *semaphoreHandle;
  CFStringRef semaphoreName;

  // A holder keeps a write lock on a companion file in the user's private
  // folder for as long as it runs; the system drops it when the process
  // ends in any way, also by SIGKILL or a crash, which leave the semaphore
  // behind with count 0. The lock decides who holds the marker: a starter
  // that gets it knows that nobody else does and takes the marker, afresh
  // when the semaphore was left behind, and even when the semaphore cannot
  // be used (another user made one under the name first). The pane tests
  // the lock without taking it.
  std::string holderLockPath;
  int holderLock;
  bool holding;
  std::mutex tryMutex;
  char perUserName[256];  // the semaphore's name: the marker name, ".", the user id

  // Publishes the port (or removes an earlier holder's file) once: as
  // soon as the lock is taken, since a process with the lock becomes the
  // holder in the same try, and the pane takes the marker for up once the
  // count is gone. The port must name this process's listener by then.
  bool portPublished;
  void publishPort();
  void becomeHolder();
};

#endif
