// Multiprocessing Services: a task is a POSIX thread running its entry point.
#include <Carbon/Multiprocessing.h>

#include "testing/Tasks.h"

#include <limits.h>
#include <pthread.h>

#include <mutex>
#include <vector>

namespace {

struct Task {
  TaskProc entry;
  void *parameter;
  pthread_t thread;
  bool ended = false;  // guarded by gMutex
};

// Tasks whose threads have not been joined yet. A thread cannot join itself,
// so a task's thread is joined by the next MPCreateTask after it has ended.
// The list is never destroyed: a task still listed when the process ends
// stays reachable instead of turning into a leak at exit.
std::mutex gMutex;
std::vector<Task *> &gTasks = *new std::vector<Task *>;

void *TaskMain(void *info) {
  Task *task = static_cast<Task *>(info);
  task->entry(task->parameter);
  std::lock_guard<std::mutex> lock(gMutex);
  task->ended = true;
  return nullptr;
}

// Joins and frees the tasks that have ended (all of them, waiting, with all).
void Reap(bool all) {
  std::vector<Task *> done;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    for (auto it = gTasks.begin(); it != gTasks.end();) {
      if (all || (*it)->ended) {
        done.push_back(*it);
        it = gTasks.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (Task *t : done) {
    pthread_join(t->thread, nullptr);
    delete t;
  }
}

}  // namespace

// ---------------------------------------------------------------- MPCreateTask
OSStatus MPCreateTask(TaskProc entryPoint, void *parameter, ByteCount stackSize, MPQueueID notifyQueue, void *,
                      void *, MPTaskOptions options, MPTaskID *task) {
  if (!entryPoint || !task || notifyQueue || options != 0) return paramErr;
  Reap(false);
  Task *t = new Task{entryPoint, parameter, pthread_t(), false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stackSize > 0) {
    const ByteCount least = static_cast<ByteCount>(PTHREAD_STACK_MIN);
    pthread_attr_setstacksize(&attr, stackSize < least ? least : stackSize);
  }
  // Registered before the thread starts, so that an early end finds it.
  std::unique_lock<std::mutex> lock(gMutex);
  int err = pthread_create(&t->thread, &attr, TaskMain, t);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    lock.unlock();
    delete t;
    return memFullErr;
  }
  gTasks.push_back(t);
  *task = reinterpret_cast<MPTaskID>(t);
  return noErr;
}

// ---------------------------------------------------------------- MPTestingJoinTasks
void MPTestingJoinTasks(void) { Reap(true); }
