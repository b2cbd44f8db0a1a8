// Contract tests of host references and socket stream pairs, against a real
// TCP peer on the loopback interface.
#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CFString.h>

#include "CoreFoundation/RunLoopInternal.h"
#include "support/LoopbackPeer.h"
#include "testing/LiveObjects.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Peer = chroma_test::LoopbackPeer;

// A port nobody listens on (bound, then closed again).
int UnusedPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

struct Pair {
  CFReadStreamRef read = nullptr;
  CFWriteStreamRef write = nullptr;
  explicit Pair(int port, const char *name = "localhost") {
    CFStringRef hostName = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    CFHostRef host = CFHostCreateWithName(kCFAllocatorDefault, hostName);
    CFRelease(hostName);
    CFStreamCreatePairWithSocketToCFHost(kCFAllocatorDefault, host, port, &read, &write);
    CFRelease(host);
  }
  ~Pair() {
    if (read) {
      CFReadStreamClose(read);
      CFRelease(read);
    }
    if (write) {
      CFWriteStreamClose(write);
      CFRelease(write);
    }
  }
};

// What the client callbacks saw.
// A loopback listener whose accept queue (of one) is full: a further
// connection request stays in progress until the queue has room again.
struct FullListener {
  FullListener() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      return;
    // The one connection the queue holds: made when connect returns.
    first = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (first >= 0 && connect(first, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) port = ntohs(a.sin_port);
  }
  ~FullListener() { close(); }
  bool ok() const { return port != 0; }
  // Nobody listens any more.
  void close() {
    if (listener >= 0) ::close(listener);
    if (first >= 0) ::close(first);
    listener = first = -1;
  }

  int listener = -1, first = -1;
  UInt16 port = 0;
};

struct Events {
  std::vector<CFStreamEventType> read, write;
  pthread_t thread{};
  static void OnRead(CFReadStreamRef, CFStreamEventType type, void *info) {
    static_cast<Events *>(info)->read.push_back(type);
    static_cast<Events *>(info)->thread = pthread_self();
  }
  static void OnWrite(CFWriteStreamRef, CFStreamEventType type, void *info) {
    static_cast<Events *>(info)->write.push_back(type);
    static_cast<Events *>(info)->thread = pthread_self();
  }
};

const CFOptionFlags kAllEvents = kCFStreamEventOpenCompleted | kCFStreamEventHasBytesAvailable |
                                 kCFStreamEventCanAcceptBytes | kCFStreamEventErrorOccurred |
                                 kCFStreamEventEndEncountered;

// Runs the current run loop until `done` or about 10 seconds have passed.
void RunUntil(const std::function<bool()> &done) {
  for (int i = 0; i < 1000 && !done(); ++i) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
}

class SocketStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CFRunLoopGetCurrent();  // lives as long as the main thread
    live_ = CFTestingLiveObjectCount();
  }
  void TearDown() override { EXPECT_EQ(live_, CFTestingLiveObjectCount()); }
  CFIndex live_ = 0;
};

TEST_F(SocketStreamTest, HostNeedsAName) {
  EXPECT_EQ(nullptr, CFHostCreateWithName(kCFAllocatorDefault, nullptr));
  EXPECT_EQ(nullptr, CFHostCreateWithName(kCFAllocatorDefault, CFSTR("")));
  // A NUL would cut the name short into another host's.
  const UniChar cut[] = {'e', 'v', 'i', 'l', 0, '.', 'o', 'r', 'g'};
  CFStringRef withNul = CFStringCreateWithCharacters(kCFAllocatorDefault, cut, 9);
  EXPECT_EQ(nullptr, CFHostCreateWithName(kCFAllocatorDefault, withNul));
  CFRelease(withNul);
  CFHostRef host = CFHostCreateWithName(kCFAllocatorDefault, CFSTR("localhost"));
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(CFHostGetTypeID(), CFGetTypeID(host));
  CFRelease(host);
  CFReadStreamRef r = reinterpret_cast<CFReadStreamRef>(1);
  CFWriteStreamRef w = reinterpret_cast<CFWriteStreamRef>(1);
  CFStreamCreatePairWithSocketToCFHost(kCFAllocatorDefault, nullptr, 80, &r, &w);
  EXPECT_EQ(nullptr, r);
  EXPECT_EQ(nullptr, w);
}

TEST_F(SocketStreamTest, WrittenBytesReachThePeerAndRepliesAreRead) {
  std::string received;
  Peer peer([&](int fd) {
    received = Peer::ReadAll(fd);  // until the write side is closed
    Peer::WriteAll(fd, "pong");
  });
  Pair pair(peer.port());
  ASSERT_NE(nullptr, pair.read);
  ASSERT_NE(nullptr, pair.write);
  EXPECT_EQ(CFReadStreamGetTypeID(), CFGetTypeID(pair.read));
  EXPECT_EQ(CFWriteStreamGetTypeID(), CFGetTypeID(pair.write));
  EXPECT_EQ(kCFStreamStatusNotOpen, CFWriteStreamGetStatus(pair.write));
  ASSERT_TRUE(CFWriteStreamOpen(pair.write));
  ASSERT_TRUE(CFReadStreamOpen(pair.read));
  CFStreamStatus status = CFWriteStreamGetStatus(pair.write);
  EXPECT_TRUE(status == kCFStreamStatusOpening || status == kCFStreamStatusOpen) << status;

  const UInt8 ping[] = "ping";
  EXPECT_EQ(4, CFWriteStreamWrite(pair.write, ping, 4));
  EXPECT_EQ(kCFStreamStatusOpen, CFWriteStreamGetStatus(pair.write));
  CFWriteStreamClose(pair.write);
  EXPECT_EQ(kCFStreamStatusClosed, CFWriteStreamGetStatus(pair.write));

  std::string reply;
  UInt8 buffer[16];
  CFIndex n;
  while ((n = CFReadStreamRead(pair.read, buffer, sizeof buffer)) > 0) reply.append(buffer, buffer + n);
  EXPECT_EQ(0, n);
  EXPECT_EQ("pong", reply);
  EXPECT_EQ(kCFStreamStatusAtEnd, CFReadStreamGetStatus(pair.read));
  EXPECT_EQ(0, CFReadStreamGetError(pair.read).error);
  EXPECT_EQ("ping", received);
}

// A listener whose accept queue is full drops new connection requests, so a
// connection stays in progress until the queue has room again.
TEST_F(SocketStreamTest, StatusIsOpeningUntilTheConnectionIsMade) {
  FullListener full;
  ASSERT_TRUE(full.ok());

  {
    Pair pair(full.port);
    ASSERT_TRUE(CFWriteStreamOpen(pair.write));
    // Nothing has been accepted, so the connection cannot be made yet.
    EXPECT_EQ(kCFStreamStatusOpening, CFWriteStreamGetStatus(pair.write));
    EXPECT_FALSE(CFWriteStreamCanAcceptBytes(pair.write));

    // Make room: the retried request is accepted and the stream opens.
    int accepted = accept(full.listener, nullptr, nullptr);
    CFStreamStatus status = kCFStreamStatusOpening;
    for (int i = 0; i < 1000 && status == kCFStreamStatusOpening; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = CFWriteStreamGetStatus(pair.write);
    }
    EXPECT_EQ(kCFStreamStatusOpen, status);
    EXPECT_TRUE(CFWriteStreamCanAcceptBytes(pair.write));
    close(accepted);
  }
}

// The read runs on its own thread; the peer writes only when told to, so a
// read that came back before that did not wait.
TEST_F(SocketStreamTest, ReadWaitsUntilBytesArrive) {
  std::promise<void> write;
  std::shared_future<void> writeNow = write.get_future().share();
  Peer peer([writeNow](int fd) {
    writeNow.wait();
    Peer::WriteAll(fd, "late");
  });
  Pair pair(peer.port());
  ASSERT_TRUE(CFReadStreamOpen(pair.read));
  UInt8 buffer[4];
  std::atomic<bool> returned{false};
  CFIndex n = 0;
  std::thread reader([&] {
    n = CFReadStreamRead(pair.read, buffer, sizeof buffer);
    returned = true;
  });
  EXPECT_FALSE(returned) << "the read came back before the peer wrote";
  write.set_value();
  reader.join();
  ASSERT_GT(n, 0);
  EXPECT_EQ(0, memcmp(buffer, "late", n));
}

TEST_F(SocketStreamTest, CallbacksComeFromTheRunLoopInOrder) {
  std::atomic<bool> go{false};
  Peer peer([&](int fd) {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Peer::WriteAll(fd, "data");
    // Then end the connection.
  });
  Pair pair(peer.port());
  Events events;
  CFStreamClientContext context = {0, &events, nullptr, nullptr, nullptr};
  ASSERT_TRUE(CFReadStreamSetClient(pair.read, kAllEvents, Events::OnRead, &context));
  ASSERT_TRUE(CFWriteStreamSetClient(pair.write, kAllEvents, Events::OnWrite, &context));
  CFReadStreamScheduleWithRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  CFWriteStreamScheduleWithRunLoop(pair.write, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  ASSERT_TRUE(CFWriteStreamOpen(pair.write));
  ASSERT_TRUE(CFReadStreamOpen(pair.read));

  RunUntil([&] { return events.write.size() >= 2 && !events.read.empty(); });
  ASSERT_EQ(2u, events.write.size());
  EXPECT_EQ(kCFStreamEventOpenCompleted, events.write[0]);
  EXPECT_EQ(kCFStreamEventCanAcceptBytes, events.write[1]);
  ASSERT_EQ(1u, events.read.size());
  EXPECT_EQ(kCFStreamEventOpenCompleted, events.read[0]);
  EXPECT_TRUE(pthread_equal(pthread_self(), events.thread));

  // Room to write is reported once, and again only after a write.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
  EXPECT_EQ(2u, events.write.size());

  go = true;
  RunUntil([&] { return events.read.size() >= 2; });
  ASSERT_EQ(2u, events.read.size());
  EXPECT_EQ(kCFStreamEventHasBytesAvailable, events.read[1]);
  EXPECT_TRUE(CFReadStreamHasBytesAvailable(pair.read));
  // Not repeated while the client has not read.
  CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
  EXPECT_EQ(2u, events.read.size());

  UInt8 buffer[16];
  CFIndex n = 0, total = 0;
  while (total < 4 && (n = CFReadStreamRead(pair.read, buffer + total, 4 - total)) > 0) total += n;
  EXPECT_EQ(4, total);
  RunUntil([&] { return events.read.size() >= 3; });
  ASSERT_EQ(3u, events.read.size());
  EXPECT_EQ(kCFStreamEventEndEncountered, events.read[2]);
  EXPECT_EQ(kCFStreamStatusAtEnd, CFReadStreamGetStatus(pair.read));

  CFReadStreamUnscheduleFromRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  CFWriteStreamUnscheduleFromRunLoop(pair.write, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
}

TEST_F(SocketStreamTest, CallbacksRunOnTheThreadTheStreamIsScheduledOn) {
  Peer peer([](int fd) { Peer::WriteAll(fd, "x"); });
  Pair pair(peer.port());
  Events events;
  pthread_t worker{};
  std::thread t([&] {
    worker = pthread_self();
    CFStreamClientContext context = {0, &events, nullptr, nullptr, nullptr};
    CFReadStreamSetClient(pair.read, kCFStreamEventHasBytesAvailable, Events::OnRead, &context);
    CFReadStreamScheduleWithRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFReadStreamOpen(pair.read);
    RunUntil([&] { return !events.read.empty(); });
    CFReadStreamUnscheduleFromRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  });
  t.join();
  ASSERT_EQ(1u, events.read.size());
  EXPECT_EQ(kCFStreamEventHasBytesAvailable, events.read[0]);
  EXPECT_TRUE(pthread_equal(worker, events.thread));
}

TEST_F(SocketStreamTest, NothingListeningIsAnError) {
  Pair pair(UnusedPort());
  Events events;
  CFStreamClientContext context = {0, &events, nullptr, nullptr, nullptr};
  CFWriteStreamSetClient(pair.write, kAllEvents, Events::OnWrite, &context);
  CFWriteStreamScheduleWithRunLoop(pair.write, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode);
  bool opened = CFWriteStreamOpen(pair.write);
  // Refused at once, or reported by an error event from the run loop.
  if (opened) RunUntil([&] { return !events.write.empty(); });
  EXPECT_EQ(kCFStreamStatusError, CFWriteStreamGetStatus(pair.write));
  CFStreamError error = CFWriteStreamGetError(pair.write);
  EXPECT_EQ(kCFStreamErrorDomainPOSIX, error.domain);
  EXPECT_EQ(ECONNREFUSED, error.error);
  if (opened) {
    ASSERT_EQ(1u, events.write.size());
    EXPECT_EQ(kCFStreamEventErrorOccurred, events.write[0]);
  }
  const UInt8 byte = 0;
  EXPECT_EQ(-1, CFWriteStreamWrite(pair.write, &byte, 1));
  EXPECT_FALSE(CFReadStreamOpen(pair.read) && CFReadStreamGetStatus(pair.read) == kCFStreamStatusOpen);
  UInt8 buffer[1];
  EXPECT_EQ(-1, CFReadStreamRead(pair.read, buffer, 1));
}

// The connection of a pair fails while both streams are opening, and the
// write stream's status query is what notices it: the read stream, served by
// the run loop, must still get its error event (the connection thread waits
// for the read callback to end the exchange).
TEST_F(SocketStreamTest, FailureSeenThroughOneStreamReachesTheOther) {
  // The accept queue full, so that the pair's connection stays in progress.
  FullListener full;
  ASSERT_TRUE(full.ok());

  Pair pair(full.port);
  Events events;
  CFStreamClientContext context = {0, &events, nullptr, nullptr, nullptr};
  ASSERT_TRUE(CFReadStreamSetClient(pair.read, kAllEvents, Events::OnRead, &context));
  CFReadStreamScheduleWithRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  ASSERT_TRUE(CFWriteStreamOpen(pair.write));
  ASSERT_TRUE(CFReadStreamOpen(pair.read));
  ASSERT_EQ(kCFStreamStatusOpening, CFReadStreamGetStatus(pair.read));

  // Nobody listens any more: the retried connection request is refused.
  full.close();
  CFStreamStatus status = kCFStreamStatusOpening;
  for (int i = 0; i < 2000 && status == kCFStreamStatusOpening; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    status = CFWriteStreamGetStatus(pair.write);
  }
  ASSERT_EQ(kCFStreamStatusError, status);

  RunUntil([&] { return !events.read.empty(); });
  ASSERT_EQ(1u, events.read.size());
  EXPECT_EQ(kCFStreamEventErrorOccurred, events.read[0]);
  EXPECT_EQ(kCFStreamStatusError, CFReadStreamGetStatus(pair.read));
  EXPECT_EQ(CFWriteStreamGetError(pair.write).error, CFReadStreamGetError(pair.read).error);
  CFReadStreamUnscheduleFromRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
}

TEST_F(SocketStreamTest, WritingToAGonePeerFailsWithoutASignal) {
  std::atomic<bool> opened{false};
  Peer peer([&](int fd) {
    // Reset the connection once both streams are open (a reset that came
    // first would fail the opening instead): linger 0 makes close send RST.
    for (int i = 0; i < 10000 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    linger l = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  Pair pair(peer.port());
  bool bothOpen = CFWriteStreamOpen(pair.write) && CFReadStreamOpen(pair.read);
  opened = true;
  ASSERT_TRUE(bothOpen);
  UInt8 buffer[1];
  EXPECT_LE(CFReadStreamRead(pair.read, buffer, 1), 0);  // the reset, or the end
  std::vector<UInt8> block(1 << 16, 'a');
  CFIndex n = 0;
  for (int i = 0; i < 100 && n >= 0; ++i) n = CFWriteStreamWrite(pair.write, block.data(), block.size());
  EXPECT_EQ(-1, n);
  EXPECT_EQ(kCFStreamStatusError, CFWriteStreamGetStatus(pair.write));
  CFStreamError error = CFWriteStreamGetError(pair.write);
  EXPECT_TRUE(error.error == EPIPE || error.error == ECONNRESET) << error.error;
}

TEST_F(SocketStreamTest, ClientContextIsRetainedAndReleased) {
  struct Info {
    int retains = 0, releases = 0;
  } info;
  CFStreamClientContext context = {0, &info,
                                   [](void *i) -> void * {
                                     static_cast<Info *>(i)->retains++;
                                     return i;
                                   },
                                   [](void *i) { static_cast<Info *>(i)->releases++; }, nullptr};
  {
    Pair pair(UnusedPort());
    EXPECT_TRUE(CFReadStreamSetClient(pair.read, kCFStreamEventHasBytesAvailable, Events::OnRead, &context));
    EXPECT_EQ(1, info.retains);
    // Removing the client releases its information.
    EXPECT_TRUE(CFReadStreamSetClient(pair.read, 0, nullptr, nullptr));
    EXPECT_EQ(1, info.releases);
    EXPECT_TRUE(CFReadStreamSetClient(pair.read, kCFStreamEventHasBytesAvailable, Events::OnRead, &context));
  }
  EXPECT_EQ(2, info.retains);
  EXPECT_EQ(2, info.releases);
}

// How the connection thread uses its run loop: it waits for events on its own
// queue while the run loop serves the stream callbacks; the callbacks and
// another thread post to that queue, and each post ends the wait at once.
TEST_F(SocketStreamTest, EventQueueWaitServesStreamsAndWakesOnPosts) {
  struct Queue {
    std::mutex mutex;
    std::deque<std::string> events;
    CFRunLoopRef loop = nullptr;  // the waiting thread's run loop, retained
    void post(const std::string &event) {
      {
        std::lock_guard<std::mutex> hold(mutex);
        events.push_back(event);
      }
      CFRunLoopWakeUp(loop);
    }
    static bool HasEvent(void *info) {
      auto *q = static_cast<Queue *>(info);
      std::lock_guard<std::mutex> hold(q->mutex);
      return !q->events.empty();
    }
    std::string take() {
      std::lock_guard<std::mutex> hold(mutex);
      std::string e = events.front();
      events.pop_front();
      return e;
    }
  } queue;
  struct Thread {
    Queue *queue;
    CFReadStreamRef read;
    CFWriteStreamRef write;
    bool sent = false;
  };

  std::string received;
  Peer peer([&](int fd) {
    // The request, then the extra text asked for from the other thread, then the answer.
    std::string got;
    char buffer[64];
    ssize_t n;
    while (got.size() < 12 && (n = ::read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    received = got;
    Peer::WriteAll(fd, "response");
  });
  Pair pair(peer.port());
  std::vector<std::string> handled;
  std::atomic<bool> finishedWriting{false};
  std::atomic<bool> timedOut{false};
  std::thread connection([&] {
    queue.loop = static_cast<CFRunLoopRef>(const_cast<void *>(CFRetain(CFRunLoopGetCurrent())));
    Thread t = {&queue, pair.read, pair.write};
    CFStreamClientContext context = {0, &t, nullptr, nullptr, nullptr};
    CFWriteStreamSetClient(
        pair.write, kCFStreamEventCanAcceptBytes | kCFStreamEventErrorOccurred,
        [](CFWriteStreamRef stream, CFStreamEventType type, void *info) {
          auto *t = static_cast<Thread *>(info);
          if (type != kCFStreamEventCanAcceptBytes || t->sent) return;
          CFWriteStreamWrite(stream, reinterpret_cast<const UInt8 *>("request"), 7);
          t->sent = true;
          t->queue->post("Fnwr");
        },
        &context);
    CFReadStreamSetClient(
        pair.read, kCFStreamEventHasBytesAvailable | kCFStreamEventEndEncountered | kCFStreamEventErrorOccurred,
        [](CFReadStreamRef stream, CFStreamEventType, void *info) {
          UInt8 buffer[8];
          CFIndex got = 0, n;
          while (got < 8 && (n = CFReadStreamRead(stream, buffer + got, 8 - got)) > 0) got += n;
          static_cast<Thread *>(info)->queue->post(got == 8 ? "Term" : "Term (failed)");
        },
        &context);
    CFWriteStreamScheduleWithRunLoop(pair.write, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFReadStreamScheduleWithRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFWriteStreamOpen(pair.write);
    CFReadStreamOpen(pair.read);
    for (;;) {
      if (cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 30.0, Queue::HasEvent, &queue) != 0) {
        timedOut = true;
        break;
      }
      std::string event = queue.take();
      handled.push_back(event);
      if (event == "Fnwr") finishedWriting = true;
      if (event == "Brtf") CFWriteStreamWrite(pair.write, reinterpret_cast<const UInt8 *>("front"), 5);
      if (event.rfind("Term", 0) == 0) break;
    }
    CFWriteStreamUnscheduleFromRunLoop(pair.write, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
    CFReadStreamUnscheduleFromRunLoop(pair.read, CFRunLoopGetCurrent(), kCFRunLoopCommonModes);
  });
  // The other thread's post: only it makes the peer answer.
  while (!finishedWriting && !timedOut) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!timedOut) queue.post("Brtf");
  connection.join();
  CFRelease(queue.loop);
  // Woken by the post, not by the end of the 30-second wait.
  EXPECT_FALSE(timedOut);
  EXPECT_EQ((std::vector<std::string>{"Fnwr", "Brtf", "Term"}), handled);
  peer.join();
  EXPECT_EQ("requestfront", received);
}

}  // namespace
