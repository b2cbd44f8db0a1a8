// PDE_Semaphor: the instance marker of the job-parameters application.
//
// A named POSIX semaphore, mode 0777 and initial count 1, named by the text
// the application passes. A count of 0 means held: the application that took
// it runs. The pane probes the same semaphore to learn whether an
// application runs.
#ifndef CHROMA_PDE_SEMAPHOR_H
#define CHROMA_PDE_SEMAPHOR_H

#include <CoreFoundation/CoreFoundation.h>

#include <semaphore.h>

#include <mutex>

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
  void dropHolderLock();
  bool takeStaleMarker(bool mayRemove);

  sem_t *semaphoreHandle;
  CFStringRef semaphoreName;

  // A holder keeps an exclusive lock on a companion file for as long as it
  // runs; the system drops it when the process ends in any way, also by
  // SIGKILL or a crash, which leave the semaphore behind with count 0.
  // A starter that finds the count 0 and gets the lock knows that nobody
  // holds the marker any more, and takes it afresh.
  char holderLockPath[512];
  int holderLock;
  bool holding;
  std::mutex tryMutex;
};

#endif
