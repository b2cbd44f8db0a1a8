// The job watcher's decisions on the user's held jobs.
#include "Watcher.h"

#include <PrintCoreHost/PMJobOptionNames.h>

#include <algorithm>
#include <cstdio>

#include "QueueInfo.h"
#include "ReleaseWithParameters.h"
#include "SchedulerClient.h"
#include "testing/LiveObjects.h"

namespace {

const char kTrace[] = "chroma-jobwatch:";

}  // namespace

Watcher::Watcher(std::string user, std::string root)
    : user_(std::move(user)), window_(std::move(root), OnAction, this), events_(OnEvents, this) {}

bool Watcher::start(std::string *why) {
  // The subscription first, so that a job created while the held ones are
  // read is told by an event.
  bool subscribed = events_.start(why);
  std::fprintf(stderr, "%s watching the held jobs of %s%s\n", kTrace, user_.c_str(),
               events_.wakesOnSignals() ? "" : " (no system bus)");
  rescan();
  return subscribed;
}

void Watcher::OnEvents(const std::vector<int> &jobs, bool rescan, void *self) {
  Watcher *w = static_cast<Watcher *>(self);
  if (rescan) w->rescan();
  std::vector<int> seen;
  for (int job : jobs) {
    if (std::find(seen.begin(), seen.end(), job) != seen.end()) continue;
    seen.push_back(job);
    w->consider(job);
  }
}

void Watcher::rescan() {
  std::string why;
  for (int job : HeldJobsOf(user_, &why)) consider(job);
  if (!why.empty()) std::fprintf(stderr, "%s the held jobs cannot be listed: %s\n", kTrace, why.c_str());
}

// consider: what a job's present state asks of the watcher.
void Watcher::consider(int id) {
  // The shown job stays until the user has acted on it (what became of it
  // meanwhile is told then).
  if (window_.showing() && !waiting_.empty() && waiting_.front().id == id) return;
  HeldJob job;
  std::string why;
  if (!ReadJob(id, &job, &why) || job.state != kJobStateHeld || !job.holdSpecified) {
    // A job seen queued or printing that is held later is held by a person.
    if (job.state == kJobStatePending || job.state == kJobStateProcessing || job.state == kJobStateStopped)
      seenUnheld_.insert(id);
    forget(id);
    return;
  }
  if (leftAlone_.count(id)) return;
  if (job.user != user_) {
    leftAlone_.insert(id);
    std::fprintf(stderr, "%s job %d is not %s's: left alone\n", kTrace, id, user_.c_str());
    return;
  }
  QueueInfo queue;
  if (!ReadQueue(job.queue, &queue, &why) || queue.extension.empty()) {
    leftAlone_.insert(id);
    std::fprintf(stderr, "%s job %d on %s: the queue has no pane; left held\n", kTrace, id, job.queue.c_str());
    return;
  }
  // A person's own hold is theirs to end.
  std::string whose;
  if (!HeldForTheWatcher(job, &whose)) {
    leftAlone_.insert(id);
    std::fprintf(stderr, "%s job %d on %s: held by its owner (%s); left held\n", kTrace, id, job.queue.c_str(),
                 whose.c_str());
    return;
  }
  // Parameters already on a job held for them: it prints now.
  if (job.carriesParameters) {
    forget(id);
    if (ReleaseJob(id, kPMAnsweredWith, &why))
      std::fprintf(stderr, "%s job %d carries its parameters: released\n", kTrace, id);
    else std::fprintf(stderr, "%s job %d carries its parameters but was not released: %s\n", kTrace, id, why.c_str());
    return;
  }
  for (const HeldJob &w : waiting_)
    if (w.id == id) return;
  if (queue.displayName != job.queue) job.printerName = queue.displayName + " (" + job.queue + ")";
  if (job.pages == 0) job.pages = CountDocumentPages(id);
  waiting_.push_back(job);
  std::fprintf(stderr, "%s job %d on %s held: waiting for its parameters\n", kTrace, id, job.queue.c_str());
  if (window_.showing()) window_.setWaiting(waiting_.size());
  else showNext();
}

void Watcher::forget(int id) {
  for (auto w = waiting_.begin(); w != waiting_.end(); ++w) {
    if (w->id != id) continue;
    if (w == waiting_.begin() && window_.showing()) return;
    waiting_.erase(w);
    if (window_.showing()) window_.setWaiting(waiting_.size());
    return;
  }
}

void Watcher::showNext() {
  while (!waiting_.empty()) {
    const HeldJob &job = waiting_.front();
    std::string media = job.media.empty() ? QueueDefaultMedia(job.queue) : job.media;
    liveAtShow_ = CFTestingLiveObjectCount();
    if (window_.show(job, media, waiting_.size())) {
      std::fprintf(stderr, "%s job %d shown (%zu waiting)\n", kTrace, job.id, waiting_.size());
      return;
    }
    std::fprintf(stderr, "%s job %d on %s: the pane is not offered; left held\n", kTrace, job.id, job.queue.c_str());
    leftAlone_.insert(job.id);
    waiting_.pop_front();
  }
  window_.hide();
}

void Watcher::OnAction(JobWindow::Action action, void *self) { static_cast<Watcher *>(self)->act(action); }

// HeldForTheWatcher: whether the job's hold waits for its parameters (a
// sender of ours marked it so, or its queue holds every new job with this
// hold and the job carries none), rather than being a person's own; why not
// in *whose.
bool Watcher::HeldForTheWatcher(const HeldJob &job, std::string *whose) const {
  if (!job.answered.empty()) {
    *whose = "held again after it was released from here";
    return false;
  }
  if (!job.heldForParameters.empty()) return true;
  if (seenUnheld_.count(job.id)) {
    *whose = "held after it was queued";
    return false;
  }
  if (job.carriesParameters) {
    // Every sender of ours that sends the parameters asks for no hold, unless
    // the person asked for one.
    *whose = "it carries its parameters and was sent held";
    return false;
  }
  const std::string queueHold = QueueDefaultHold(job.queue);
  if (queueHold.empty() || queueHold == kPMJobHoldUntilNoHold || queueHold != job.holdUntil) {
    *whose = std::string(kPMJobHoldUntilOption) + "=" + job.holdUntil + ", the queue's is " +
             (queueHold.empty() ? "not known" : queueHold);
    return false;
  }
  return true;
}

bool Watcher::stillHeld(int id) {
  HeldJob job;
  std::string why;
  return ReadJob(id, &job, &why) && job.state == kJobStateHeld;
}

// act: the user's answer for the shown job. A refusal is told with the
// scheduler's reason; the job stays shown while it is still held.
void Watcher::act(JobWindow::Action action) {
  if (waiting_.empty()) return;
  const int id = waiting_.front().id;
  std::string why;
  switch (action) {
    case JobWindow::kPrint: {
      ReleaseOutcome outcome = ReleaseWithParameters(window_.host(), waiting_.front());
      if (outcome.released) {
        std::fprintf(stderr, "%s job %d released with its parameters (%zu job options)\n", kTrace, id,
                     outcome.options);
        finishShown("printed");
        return;
      }
      std::fprintf(stderr, "%s job %d not released: %s %s\n", kTrace, id, outcome.primary.c_str(),
                   outcome.secondary.c_str());
      window_.tell(outcome.primary, outcome.secondary);
      break;
    }
    case JobWindow::kPrintWithout:
      if (ReleaseJob(id, kPMAnsweredWithout, &why)) {
        std::fprintf(stderr, "%s job %d released without parameters\n", kTrace, id);
        finishShown("printed without parameters");
        return;
      }
      std::fprintf(stderr, "%s job %d not released: %s\n", kTrace, id, why.c_str());
      window_.tell("The print server did not release job " + std::to_string(id) + ".", why);
      break;
    case JobWindow::kCancelJob:
      if (CancelHeldJob(id, &why)) {
        std::fprintf(stderr, "%s job %d cancelled\n", kTrace, id);
        finishShown("cancelled");
        return;
      }
      std::fprintf(stderr, "%s job %d not cancelled: %s\n", kTrace, id, why.c_str());
      window_.tell("The print server did not cancel job " + std::to_string(id) + ".", why);
      break;
    case JobWindow::kLeave:
      std::fprintf(stderr, "%s job %d left held\n", kTrace, id);
      leftAlone_.insert(id);
      finishShown("left held");
      return;
  }
  // Refused: a job that is gone or no longer held leaves the window.
  if (!stillHeld(id)) {
    std::fprintf(stderr, "%s job %d is no longer held\n", kTrace, id);
    finishShown("gone");
  }
}

void Watcher::finishShown(const char *what) {
  const int id = waiting_.front().id;
  window_.hide();
  waiting_.pop_front();
  std::fprintf(stderr, "%s job %d %s: %ld live objects (%ld when it was shown)\n", kTrace, id, what,
               static_cast<long>(CFTestingLiveObjectCount()), static_cast<long>(liveAtShow_));
  showNext();
}
