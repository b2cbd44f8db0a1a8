// The job watcher: the running user's held jobs on the queues of the pane,
// from the scheduler's events and from the jobs already held when it
// starts. It acts only on holds that wait for the parameters (a sender of
// ours marked the job so, or the queue holds every new job and this one
// carries none), never on a person's own hold (PMJobOptionNames.h). A job
// so held that carries its parameters is released at once; one without
// them waits its turn in the window, in the order the jobs came; jobs of
// other users and of other queues are never touched.
#ifndef CHROMA_TOOLS_JOBWATCH_WATCHER_H
#define CHROMA_TOOLS_JOBWATCH_WATCHER_H

#include <CoreFoundation/CoreFoundation.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "HeldJob.h"
#include "JobWindow.h"
#include "SchedulerEvents.h"

class Watcher {
 public:
  // user: the running user's name; root: the installation root.
  Watcher(std::string user, std::string root);
  Watcher(const Watcher &) = delete;
  Watcher &operator=(const Watcher &) = delete;

  // Subscribes, then looks at the jobs already held.
  bool start(std::string *why);

 private:
  static void OnEvents(const std::vector<int> &jobs, bool rescan, void *self);
  static void OnAction(JobWindow::Action action, void *self);

  void rescan();
  void consider(int job);
  void forget(int job);
  void showNext();
  void act(JobWindow::Action action);
  void finishShown(const char *what);
  bool stillHeld(int job);
  bool HeldForTheWatcher(const HeldJob &job, std::string *whose) const;

  std::string user_;
  JobWindow window_;
  SchedulerEvents events_;
  std::deque<HeldJob> waiting_;  // the first is shown
  std::set<int> leftAlone_;      // jobs told once that they are not ours to touch
  std::set<int> seenUnheld_;     // jobs seen queued or printing: a later hold is a person's
  CFIndex liveAtShow_ = 0;
};

#endif
