// Contract tests of the run loops: one per thread, sources, stop, wake-up,
// and the internal wait that event queues build on.
#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFString.h>

#include "RunLoopInternal.h"
#include "testing/LiveObjects.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A version 0 source that counts its performs and the thread they ran on.
struct Counter {
  std::atomic<int> performs{0};
  pthread_t thread{};
  static void Perform(void *info) {
    auto *c = static_cast<Counter *>(info);
    c->thread = pthread_self();
    c->performs++;
  }
};

CFRunLoopSourceRef MakeSource(Counter *counter, CFIndex order = 0) {
  CFRunLoopSourceContext context = {};
  context.info = counter;
  context.perform = Counter::Perform;
  return CFRunLoopSourceCreate(kCFAllocatorDefault, order, &context);
}

// A descriptor client (what a socket stream is): the read end of a pipe,
// served once for each byte it reads.
struct PipeClient : cf::RunLoopClient {
  explicit PipeClient(int readEnd) : fd(readEnd) {}
  int pollDescriptor(short *events) override {
    *events = POLLIN;
    return fd;
  }
  bool perform(short revents) override {
    char c;
    if ((revents & POLLIN) && read(fd, &c, 1) == 1) served++;
    return true;
  }
  // The condition of a wait: served at least once.
  static bool Served(void *info) { return static_cast<PipeClient *>(info)->served > 0; }

  int fd;
  int served = 0;
};

class RunLoopTest : public ::testing::Test {
 protected:
  // The main thread's run loop lives as long as the process: make it first.
  void SetUp() override {
    CFRunLoopGetCurrent();
    live_ = CFTestingLiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(live_, CFTestingLiveObjectCount()); }
  CFIndex live_ = 0;
};

TEST_F(RunLoopTest, OneRunLoopPerThread) {
  CFRunLoopRef mine = CFRunLoopGetCurrent();
  EXPECT_EQ(mine, CFRunLoopGetCurrent());
  EXPECT_EQ(CFRunLoopGetTypeID(), CFGetTypeID(mine));
  CFRunLoopRef other = nullptr, otherMain = nullptr;
  std::thread([&] {
    other = CFRunLoopGetCurrent();
    otherMain = CFRunLoopGetMain();
  }).join();
  EXPECT_NE(mine, other);
  // The test runs on the process's main thread.
  EXPECT_EQ(mine, otherMain);
  EXPECT_EQ(mine, CFRunLoopGetMain());
}

// The main thread's run loop lives as long as the process and is not
// counted among the live objects (as constant strings are not); another
// thread's is counted while the thread runs and released when it ends.
TEST_F(RunLoopTest, ThreadRunLoopIsReleasedWhenTheThreadEnds) {
  CFRunLoopGetMain();
  EXPECT_EQ(0, CFTestingLiveObjectCountOfType(CFRunLoopGetTypeID()));
  std::thread([] {
    CFRunLoopGetCurrent();
    EXPECT_EQ(1, CFTestingLiveObjectCountOfType(CFRunLoopGetTypeID()));
  }).join();
  EXPECT_EQ(0, CFTestingLiveObjectCountOfType(CFRunLoopGetTypeID()));
}

TEST_F(RunLoopTest, EmptyModeFinishesAtOnce) {
  auto start = Clock::now();
  EXPECT_EQ(kCFRunLoopRunFinished, CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false));
  EXPECT_LT(SecondsSince(start), 1.0);
}

TEST_F(RunLoopTest, SignalledSourceFromAnotherThreadIsPerformedOnTheLoopThread) {
  Counter counter;
  CFRunLoopSourceRef source = MakeSource(&counter);
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
  EXPECT_TRUE(CFRunLoopContainsSource(loop, source, kCFRunLoopDefaultMode));

  std::thread poster([&] {
    // Wait until the loop sleeps, so the wake-up has to interrupt its poll.
    while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(loop);
  });
  auto start = Clock::now();
  EXPECT_EQ(kCFRunLoopRunHandledSource, CFRunLoopRunInMode(kCFRunLoopDefaultMode, 30.0, true));
  EXPECT_LT(SecondsSince(start), 10.0);
  poster.join();
  EXPECT_EQ(1, counter.performs.load());
  EXPECT_TRUE(pthread_equal(pthread_self(), counter.thread));

  CFRunLoopRemoveSource(loop, source, kCFRunLoopDefaultMode);
  EXPECT_FALSE(CFRunLoopContainsSource(loop, source, kCFRunLoopDefaultMode));
  CFRelease(source);
}

TEST_F(RunLoopTest, UnsignalledSourceTimesOut) {
  Counter counter;
  CFRunLoopSourceRef source = MakeSource(&counter);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
  auto start = Clock::now();
  EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.2, false));
  EXPECT_GE(SecondsSince(start), 0.19);
  EXPECT_EQ(0, counter.performs.load());
  CFRunLoopSourceInvalidate(source);
  EXPECT_FALSE(CFRunLoopSourceIsValid(source));
  EXPECT_FALSE(CFRunLoopContainsSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode));
  CFRelease(source);
}

TEST_F(RunLoopTest, ModesDecideWhatIsServed) {
  struct Case {
    const char *name;
    CFStringRef scheduled;
    CFStringRef running;
    int performs;
  };
  CFStringRef other = CFSTR("com.quon.test.OtherMode");
  const Case cases[] = {
      {"default in default", kCFRunLoopDefaultMode, kCFRunLoopDefaultMode, 1},
      {"common in default", kCFRunLoopCommonModes, kCFRunLoopDefaultMode, 1},
      {"other in default", other, kCFRunLoopDefaultMode, 0},
      {"default in other", kCFRunLoopDefaultMode, other, 0},
      {"other in other", other, other, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Counter counter;
    CFRunLoopSourceRef source = MakeSource(&counter);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, c.scheduled);
    CFRunLoopSourceSignal(source);
    SInt32 result = CFRunLoopRunInMode(c.running, 0.05, true);
    EXPECT_EQ(c.performs, counter.performs.load());
    EXPECT_EQ(c.performs ? kCFRunLoopRunHandledSource : kCFRunLoopRunFinished, result);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, c.scheduled);
    CFRelease(source);
  }
}

TEST_F(RunLoopTest, SourcesArePerformedInOrder) {
  static std::string order;
  order.clear();
  struct Tagged {
    char tag;
    static void Perform(void *info) { order += static_cast<Tagged *>(info)->tag; }
  } a{'a'}, b{'b'};
  CFRunLoopSourceContext ca = {}, cb = {};
  ca.info = &a;
  ca.perform = Tagged::Perform;
  cb.info = &b;
  cb.perform = Tagged::Perform;
  CFRunLoopSourceRef late = CFRunLoopSourceCreate(nullptr, 5, &ca);
  CFRunLoopSourceRef early = CFRunLoopSourceCreate(nullptr, 1, &cb);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), late, kCFRunLoopDefaultMode);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), early, kCFRunLoopDefaultMode);
  CFRunLoopSourceSignal(late);
  CFRunLoopSourceSignal(early);
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
  EXPECT_EQ("ba", order);
  CFRunLoopSourceInvalidate(late);
  CFRunLoopSourceInvalidate(early);
  CFRelease(late);
  CFRelease(early);
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsCFRunLoopRun) {
  Counter counter;
  CFRunLoopSourceRef source = MakeSource(&counter);
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  CFRunLoopAddSource(loop, source, kCFRunLoopCommonModes);
  std::thread stopper([&] {
    while (!CFRunLoopIsWaiting(loop)) std::this_thread::yield();
    CFRunLoopStop(loop);
  });
  auto start = Clock::now();
  CFRunLoopRun();
  EXPECT_LT(SecondsSince(start), 10.0);
  stopper.join();
  CFRunLoopSourceInvalidate(source);
  CFRelease(source);
}

TEST_F(RunLoopTest, StopBeforeRunMakesTheNextRunReturn) {
  Counter counter;
  CFRunLoopSourceRef source = MakeSource(&counter);
  CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
  CFRunLoopStop(CFRunLoopGetCurrent());
  EXPECT_EQ(kCFRunLoopRunStopped, CFRunLoopRunInMode(kCFRunLoopDefaultMode, 5.0, false));
  // Only once.
  EXPECT_EQ(kCFRunLoopRunTimedOut, CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false));
  CFRunLoopSourceInvalidate(source);
  CFRelease(source);
}

// The wait an event queue builds on: a post from another thread ends it at once.
TEST_F(RunLoopTest, RunUntilEndsWhenAnotherThreadPosts) {
  struct Queue {
    std::atomic<int> events{0};
    static bool HasEvent(void *info) { return static_cast<Queue *>(info)->events.load() > 0; }
  } queue;
  std::atomic<bool> started{false};
  SInt32 result = -1;
  double waited = 0;
  CFRunLoopRef waiterLoop = nullptr;
  std::thread waiter([&] {
    waiterLoop = CFRunLoopGetCurrent();
    started = true;
    auto start = Clock::now();
    result = cf::RunLoopRunUntil(kCFRunLoopDefaultMode, cf::kRunLoopForever, Queue::HasEvent, &queue);
    waited = SecondsSince(start);
  });
  while (!started || !CFRunLoopIsWaiting(waiterLoop)) std::this_thread::yield();
  queue.events++;
  CFRunLoopWakeUp(waiterLoop);
  waiter.join();
  EXPECT_EQ(0, result);
  EXPECT_LT(waited, 10.0);
}

TEST_F(RunLoopTest, RunUntilTimesOutWithNothingScheduled) {
  auto start = Clock::now();
  EXPECT_EQ(kCFRunLoopRunTimedOut, cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 0.1, nullptr, nullptr));
  EXPECT_GE(SecondsSince(start), 0.09);
}

// A descriptor client (what a socket stream is) is served while waiting,
// and the wait ends when the served callback makes the condition true.
TEST_F(RunLoopTest, RunUntilServesDescriptorClients) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  PipeClient client(fds[0]);
  cf::RunLoopAddClient(CFRunLoopGetCurrent(), &client, kCFRunLoopCommonModes);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(1, write(fds[1], "x", 1));
  });
  EXPECT_EQ(0, cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 30.0, PipeClient::Served, &client));
  writer.join();
  EXPECT_EQ(1, client.served);
  cf::RunLoopRemoveClient(CFRunLoopGetCurrent(), &client, kCFRunLoopCommonModes);
  close(fds[0]);
  close(fds[1]);
}

// An outside loop that shares the waits: every wait of the run loop goes
// through its hook with the run loop's descriptors, and a client's readiness
// the hook reports is served as poll's would be.
TEST(RunLoopWaitHook, EveryWaitGoesThroughTheHookUntilItIsRemoved) {
  std::thread([] {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    PipeClient client(fds[0]);
    struct Hook {
      int waits = 0;
      bool sawPipe = false;
      int pipeFd = -1;
      static int Wait(pollfd *p, size_t count, int timeoutMs, void *info) {
        Hook *h = static_cast<Hook *>(info);
        ++h->waits;
        for (size_t i = 0; i < count; ++i) h->sawPipe = h->sawPipe || p[i].fd == h->pipeFd;
        return poll(p, count, timeoutMs);
      }
    } hook;
    hook.pipeFd = fds[0];
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    cf::RunLoopAddClient(loop, &client, kCFRunLoopCommonModes);
    cf::RunLoopSetWaitHook(loop, cf::RunLoopWaitHook{Hook::Wait, &hook});
    ASSERT_EQ(1, write(fds[1], "x", 1));
    EXPECT_EQ(0, cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 30.0, PipeClient::Served, &client));
    EXPECT_GE(hook.waits, 1);
    EXPECT_TRUE(hook.sawPipe);

    // The descriptors an outside loop would wait on: the wake-up and the pipe.
    std::vector<pollfd> wanted;
    EXPECT_FALSE(cf::RunLoopCollectDescriptors(loop, kCFRunLoopDefaultMode, &wanted));
    ASSERT_EQ(2u, wanted.size());
    EXPECT_EQ(fds[0], wanted[1].fd);
    EXPECT_EQ(POLLIN, wanted[1].events);

    cf::RunLoopSetWaitHook(loop, cf::RunLoopWaitHook{nullptr, nullptr});
    const int before = hook.waits;
    EXPECT_EQ(kCFRunLoopRunTimedOut, cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 0.01, nullptr, nullptr));
    EXPECT_EQ(before, hook.waits);
    cf::RunLoopRemoveClient(loop, &client, kCFRunLoopCommonModes);
    close(fds[0]);
    close(fds[1]);
  }).join();
}

// A signalled source is work that needs no waiting.
TEST(RunLoopWaitHook, ASignalledSourceIsDueWork) {
  std::thread([] {
    Counter counter;
    CFRunLoopSourceRef source = MakeSource(&counter);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);
    std::vector<pollfd> wanted;
    EXPECT_FALSE(cf::RunLoopCollectDescriptors(loop, kCFRunLoopDefaultMode, &wanted));
    CFRunLoopSourceSignal(source);
    EXPECT_TRUE(cf::RunLoopCollectDescriptors(loop, kCFRunLoopDefaultMode, &wanted));
    // Running for no time serves it.
    cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 0, nullptr, nullptr);
    EXPECT_EQ(1, counter.performs.load());
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
  }).join();
}

}  // namespace
