// Round trip of Carbon events between two threads: the main thread posts to a
// task's queue and waits in ReceiveNextEvent for the answer on the main queue.
#include <Carbon/Carbon.h>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// Lives on the benchmark function's stack, so the task may touch it only while that function is
// still running. The pointer doubles as the ready signal: null until the task has published its
// queue.
struct Echo {
  std::atomic<EventQueueRef> queue{nullptr};
};

OSStatus EchoTask(void *info) {
  Echo *echo = static_cast<Echo *>(info);
  echo->queue = GetCurrentEventQueue();
  for (;;) {
    EventRef e = nullptr;
    if (ReceiveNextEvent(0, nullptr, kEventDurationForever, true, &e) != noErr) continue;
    const UInt32 kind = GetEventKind(e);
    // The queue keeps its own reference to a posted event, so the release below drops only the one
    // that ReceiveNextEvent handed over by pulling the event off the queue.
    PostEventToQueue(GetMainEventQueue(), e, kEventPriorityStandard);
    ReleaseEvent(e);
    // The last event is echoed before the task returns, which gives the main thread something to
    // wait for.
    if (kind == 'Term') return noErr;
  }
}

void BM_EventRoundTrip(benchmark::State &state) {
  Echo echo;
  MPTaskID task = nullptr;
  MPCreateTask(EchoTask, &echo, 0, nullptr, nullptr, nullptr, 0, &task);
  while (!echo.queue) {
  }
  for (auto _ : state) {
    EventRef e = nullptr;
    CreateEvent(nullptr, 'Thrc', 'Brtf', 0, kEventAttributeUserEvent, &e);
    PostEventToQueue(echo.queue, e, kEventPriorityStandard);
    ReleaseEvent(e);
    EventRef back = nullptr;
    ReceiveNextEvent(0, nullptr, kEventDurationForever, true, &back);
    ReleaseEvent(back);
  }
  EventRef term = nullptr;
  CreateEvent(nullptr, 'Thrc', 'Term', 0, kEventAttributeUserEvent, &term);
  PostEventToQueue(echo.queue, term, kEventPriorityStandard);
  ReleaseEvent(term);
  EventRef back = nullptr;
  ReceiveNextEvent(0, nullptr, kEventDurationForever, true, &back);
  ReleaseEvent(back);
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
