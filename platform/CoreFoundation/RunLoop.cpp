// Core Foundation run loops: one per thread, one poll() per wait over an
// eventfd (the wake-up) and the descriptors of the registered clients, with
// version 0 sources performed between waits.
#include "RunLoopInternal.h"

#include "Runtime.h"

#include <CoreFoundation/CFString.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

namespace cf {
namespace {

class Source;

// True when something scheduled in `scheduled` is served while running `running`.
bool ModeMatches(CFStringRef scheduled, CFStringRef running) {
  if (CFEqual(scheduled, running)) return true;
  // The common modes are the default mode (and the common-modes name itself).
  return CFEqual(scheduled, kCFRunLoopCommonModes) &&
         (CFEqual(running, kCFRunLoopDefaultMode) || CFEqual(running, kCFRunLoopCommonModes));
}

class RunLoop final : public Object {
 public:
  // immortal: the main thread's, which lives as long as the process and is
  // not counted among the live objects (as constant strings are not).
  explicit RunLoop(bool immortal = false);
  ~RunLoop() override;
  const char *typeName() const override { return "CFRunLoop"; }

  void wake();
  void stop() {
    stopRequested_.store(true);
    wake();
  }
  bool waiting() const { return waiting_.load(); }

  void addClient(RunLoopClient *client, CFStringRef mode);
  void removeClient(RunLoopClient *client, CFStringRef mode);
  void addSource(Source *source, CFStringRef mode);
  void removeSource(Source *source, CFStringRef mode);
  bool containsSource(Source *source, CFStringRef mode);
  // Removes a source from every mode (its invalidation).
  void dropSource(Source *source);

  // The loop of the run functions. ready/info: see RunLoopRunUntil; without
  // ready, an empty mode finishes the run.
  SInt32 run(CFStringRef mode, CFTimeInterval seconds, bool returnAfterSourceHandled,
             RunLoopReadyFunction ready, void *info);

  // See RunLoopSetWaitHook and RunLoopCollectDescriptors.
  void setWaitHook(const RunLoopWaitHook &hook);
  bool collectDescriptors(CFStringRef mode, std::vector<pollfd> *fds);

 private:
  using Clock = std::chrono::steady_clock;
  struct Due {
    RunLoopClient *client;
    uint64_t id;
  };
  struct Pass;
  class OuterBuffers;
  static constexpr SInt32 kGoOn = -1;  // no result yet: the pass goes on
  SInt32 verdict(const Pass &p) const;
  void snapshot(Pass &p);
  void performSignalledSources(Pass &p);
  SInt32 servePendingClients(Pass &p);
  void buildPollSet(Pass &p);
  int waitTimeout(const Pass &p) const;
  bool waitForDescriptors(Pass &p);
  SInt32 serveReadyDescriptors(Pass &p);

  struct ClientEntry {
    RunLoopClient *client;
    CFStringRef mode;  // retained
    uint64_t id;
  };
  struct SourceEntry {
    Source *source;    // retained
    CFStringRef mode;  // retained
  };
  // Takes a reference to a client for serving it, if it is still registered.
  bool retainIfRegistered(uint64_t id, RunLoopClient **client);

  int wakeFD_;
  std::mutex mutex_;
  std::vector<ClientEntry> clients_;
  std::vector<SourceEntry> sources_;
  uint64_t nextID_ = 1;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> waiting_{false};
  RunLoopWaitHook waitHook_{nullptr, nullptr};  // guarded by mutex_
  // Touched by the loop's own thread only: how deep run() is nested, and the
  // room the outermost run's pass keeps between calls (see OuterBuffers).
  int runDepth_ = 0;
  std::vector<Due> spareDue_;
  std::vector<pollfd> spareFds_;
  std::vector<uint64_t> spareFdOwners_;
};

class Source final : public Object {
 public:
  Source(CFIndex order, const CFRunLoopSourceContext &context)
      : Object(kTypeRunLoopSource), order_(order), context_(context) {
    if (context_.retain && context_.info) context_.info = const_cast<void *>(context_.retain(context_.info));
  }
  ~Source() override {
    if (context_.release && context_.info) context_.release(context_.info);
  }
  const char *typeName() const override { return "CFRunLoopSource"; }

  void signal() { signalled_.store(true); }
  bool takeSignal() { return signalled_.exchange(false); }
  bool isSignalled() const { return signalled_.load(); }
  bool valid() const { return valid_.load(); }
  CFIndex order() const { return order_; }

  void scheduled(RunLoop *rl, CFStringRef mode) {
    if (context_.schedule) context_.schedule(context_.info, reinterpret_cast<CFRunLoopRef>(rl), mode);
  }
  void cancelled(RunLoop *rl, CFStringRef mode) {
    if (context_.cancel) context_.cancel(context_.info, reinterpret_cast<CFRunLoopRef>(rl), mode);
  }
  void perform() {
    if (context_.perform) context_.perform(context_.info);
  }

  // Loops the source is added to, for invalidation (not retained: a loop
  // removes its sources before it goes).
  std::mutex loopsMutex;
  std::vector<RunLoop *> loops;
  std::atomic<bool> valid_{true};

 private:
  const CFIndex order_;
  CFRunLoopSourceContext context_;
  std::atomic<bool> signalled_{false};
};

// The wake-up blocks in read(): a wait on it alone is that one read. It is
// only read after poll() said it is readable, or by that wait, both on the
// loop's own thread; a write would block only at a count near 2^64.
RunLoop::RunLoop(bool immortal) : Object(kTypeRunLoop, immortal), wakeFD_(eventfd(0, EFD_CLOEXEC)) {}

RunLoop::~RunLoop() {
  std::vector<SourceEntry> sources;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sources.swap(sources_);
    for (ClientEntry &e : clients_) CFRelease(e.mode);
    clients_.clear();
  }
  for (SourceEntry &e : sources) {
    {
      std::lock_guard<std::mutex> lock(e.source->loopsMutex);
      auto &loops = e.source->loops;
      auto it = std::find(loops.begin(), loops.end(), this);
      if (it != loops.end()) loops.erase(it);
    }
    e.source->cancelled(this, e.mode);
    CFRelease(e.mode);
    CFRelease(reinterpret_cast<CFTypeRef>(static_cast<Object *>(e.source)));
  }
  if (wakeFD_ >= 0) close(wakeFD_);
}

void RunLoop::wake() {
  uint64_t one = 1;
  // A full counter (EAGAIN) is already a pending wake-up.
  ssize_t n = write(wakeFD_, &one, sizeof one);
  (void)n;
}

void RunLoop::addClient(RunLoopClient *client, CFStringRef mode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const ClientEntry &e : clients_)
      if (e.client == client && CFEqual(e.mode, mode)) return;
    clients_.push_back({client, static_cast<CFStringRef>(CFRetain(mode)), nextID_++});
  }
  wake();
}

void RunLoop::removeClient(RunLoopClient *client, CFStringRef mode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
      if (it->client == client && CFEqual(it->mode, mode)) {
        CFRelease(it->mode);
        clients_.erase(it);
        break;
      }
    }
  }
  wake();
}

bool RunLoop::retainIfRegistered(uint64_t id, RunLoopClient **client) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ClientEntry &e : clients_) {
    if (e.id == id) {
      e.client->retainClient();
      *client = e.client;
      return true;
    }
  }
  return false;
}

void RunLoop::addSource(Source *source, CFStringRef mode) {
  if (!source->valid()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SourceEntry &e : sources_)
      if (e.source == source && CFEqual(e.mode, mode)) return;
    CFRetain(reinterpret_cast<CFTypeRef>(static_cast<Object *>(source)));
    sources_.push_back({source, static_cast<CFStringRef>(CFRetain(mode))});
    // Perform in the order the sources ask for.
    std::stable_sort(sources_.begin(), sources_.end(), [](const SourceEntry &a, const SourceEntry &b) {
      return a.source->order() < b.source->order();
    });
  }
  {
    std::lock_guard<std::mutex> lock(source->loopsMutex);
    source->loops.push_back(this);
  }
  source->scheduled(this, mode);
  wake();
}

void RunLoop::removeSource(Source *source, CFStringRef mode) {
  CFStringRef removedMode = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = sources_.begin(); it != sources_.end(); ++it) {
      if (it->source == source && CFEqual(it->mode, mode)) {
        removedMode = it->mode;
        sources_.erase(it);
        break;
      }
    }
  }
  if (!removedMode) return;
  {
    std::lock_guard<std::mutex> lock(source->loopsMutex);
    auto it = std::find(source->loops.begin(), source->loops.end(), this);
    if (it != source->loops.end()) source->loops.erase(it);
  }
  source->cancelled(this, removedMode);
  CFRelease(removedMode);
  CFRelease(reinterpret_cast<CFTypeRef>(static_cast<Object *>(source)));
  wake();
}

bool RunLoop::containsSource(Source *source, CFStringRef mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const SourceEntry &e : sources_)
    if (e.source == source && ModeMatches(e.mode, mode)) return true;
  return false;
}

void RunLoop::dropSource(Source *source) {
  std::vector<CFStringRef> modes;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const SourceEntry &e : sources_)
      if (e.source == source) modes.push_back(e.mode);
  }
  for (CFStringRef mode : modes) removeSource(source, mode);
}

// One call of run(): what it was asked for and what the current pass found.
struct RunLoop::Pass {
  CFStringRef mode;
  bool returnAfterSourceHandled;
  RunLoopReadyFunction ready;
  void *info;
  bool forever;
  Clock::time_point deadline;

  std::vector<Due> due;           // clients scheduled in the mode
  std::vector<Source *> sources;  // sources scheduled in the mode (retained while listed)
  std::vector<pollfd> fds;        // [0] is the wake-up
  std::vector<uint64_t> fdOwners; // client id of each descriptor (0: the wake-up)
  bool handled = false;           // a source or client delivered something
  bool moreDue = false;           // work is left that needs no waiting

  bool isReady() const { return ready && ready(info); }
  bool stopsAfterSource() const { return handled && returnAfterSourceHandled; }
};

// The outermost run() of a loop works in lists the loop keeps from one call
// to the next, so that a thread waiting again and again (on its event queue)
// allocates nothing for a wait; a run nested in a callback has lists of its
// own.
class RunLoop::OuterBuffers {
 public:
  OuterBuffers(RunLoop &loop, Pass &pass) : loop_(loop), pass_(pass), outer_(loop.runDepth_++ == 0) {
    if (outer_) swapWithLoop();
  }
  ~OuterBuffers() {
    if (outer_) {
      pass_.due.clear();
      pass_.fds.clear();
      pass_.fdOwners.clear();
      swapWithLoop();
    }
    --loop_.runDepth_;
  }
  OuterBuffers(const OuterBuffers &) = delete;
  OuterBuffers &operator=(const OuterBuffers &) = delete;

 private:
  void swapWithLoop() {
    pass_.due.swap(loop_.spareDue_);
    pass_.fds.swap(loop_.spareFds_);
    pass_.fdOwners.swap(loop_.spareFdOwners_);
  }
  RunLoop &loop_;
  Pass &pass_;
  const bool outer_;
};

// What the pass says after serving something: a result of run(), or kGoOn.
SInt32 RunLoop::verdict(const Pass &p) const {
  if (p.stopsAfterSource()) return kCFRunLoopRunHandledSource;
  if (p.isReady()) return 0;
  return kGoOn;
}

// Lists the clients and sources scheduled in the pass's mode now.
void RunLoop::snapshot(Pass &p) {
  p.due.clear();
  p.sources.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  for (const ClientEntry &e : clients_)
    if (ModeMatches(e.mode, p.mode)) p.due.push_back({e.client, e.id});
  for (const SourceEntry &e : sources_) {
    if (ModeMatches(e.mode, p.mode) && std::find(p.sources.begin(), p.sources.end(), e.source) == p.sources.end()) {
      CFRetain(reinterpret_cast<CFTypeRef>(static_cast<Object *>(e.source)));
      p.sources.push_back(e.source);
    }
  }
}

// Performs the signalled sources and lets the listed ones go.
void RunLoop::performSignalledSources(Pass &p) {
  for (Source *s : p.sources) {
    if (s->valid() && s->takeSignal()) {
      s->perform();
      p.handled = true;
    }
  }
  for (Source *s : p.sources) {
    if (s->valid() && s->isSignalled()) p.moreDue = true;
    CFRelease(reinterpret_cast<CFTypeRef>(static_cast<Object *>(s)));
  }
  p.sources.clear();
}

// Serves the clients that have work already due; a result of run() when one
// of them ended the wait, else kGoOn.
SInt32 RunLoop::servePendingClients(Pass &p) {
  for (const Due &d : p.due) {
    if (p.stopsAfterSource()) break;
    RunLoopClient *client = nullptr;
    if (!retainIfRegistered(d.id, &client)) continue;
    if (client->hasPendingWork()) p.handled = client->perform(0) || p.handled;
    client->releaseClient();
    // A callback may have ended the wait: serve nothing more.
    if (p.isReady()) return 0;
  }
  return kGoOn;
}

// The wake-up and the descriptors the clients want polled now.
void RunLoop::buildPollSet(Pass &p) {
  p.fds.clear();
  p.fdOwners.clear();
  p.fds.push_back({wakeFD_, POLLIN, 0});
  p.fdOwners.push_back(0);
  for (const Due &d : p.due) {
    RunLoopClient *client = nullptr;
    if (!retainIfRegistered(d.id, &client)) continue;
    short events = 0;
    int fd = client->pollDescriptor(&events);
    if (client->hasPendingWork()) p.moreDue = true;
    client->releaseClient();
    if (fd >= 0 && events) {
      p.fds.push_back({fd, events, 0});
      p.fdOwners.push_back(d.id);
    }
  }
}

// Milliseconds the wait may last: none when work is due, else up to the
// deadline (-1: no limit).
int RunLoop::waitTimeout(const Pass &p) const {
  if (p.handled || p.moreDue) return 0;
  if (p.forever) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(p.deadline - Clock::now()).count();
  // Round up, so that a wait never ends just before the deadline.
  if (p.deadline > Clock::now() && left == 0) left = 1;
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for a descriptor, the wake-up or the deadline, through the outside
// loop when one shares the waits; consumes the wake-up. False when the wait
// itself failed.
bool RunLoop::waitForDescriptors(Pass &p) {
  const int timeout = waitTimeout(p);
  RunLoopWaitHook hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hook = waitHook_;
  }
  uint64_t count;
  waiting_.store(true);
  if (!hook.wait && timeout < 0 && p.fds.size() == 1) {
    // Nothing but the wake-up to wait for, without limit: read it at once,
    // one call where poll() and read() would be two.
    ssize_t got = read(wakeFD_, &count, sizeof count);
    waiting_.store(false);
    if (got < 0 && errno != EINTR) return false;
    p.fds[0].revents = got > 0 ? POLLIN : 0;
    return true;
  }
  int n = hook.wait ? hook.wait(p.fds.data(), p.fds.size(), timeout, hook.info)
                    : poll(p.fds.data(), p.fds.size(), timeout);
  waiting_.store(false);
  if (n < 0 && errno != EINTR) return false;
  if (n > 0 && (p.fds[0].revents & POLLIN)) {
    ssize_t got = read(wakeFD_, &count, sizeof count);
    (void)got;
  }
  return true;
}

// Serves the clients whose descriptors are ready; a result of run() when one
// of them ended the wait, else kGoOn.
SInt32 RunLoop::serveReadyDescriptors(Pass &p) {
  for (size_t i = 1; i < p.fds.size(); ++i) {
    if (!p.fds[i].revents) continue;
    if (p.stopsAfterSource()) break;
    RunLoopClient *client = nullptr;
    if (!retainIfRegistered(p.fdOwners[i], &client)) continue;
    p.handled = client->perform(p.fds[i].revents) || p.handled;
    client->releaseClient();
    if (p.isReady()) return 0;
  }
  return kGoOn;
}

SInt32 RunLoop::run(CFStringRef mode, CFTimeInterval seconds, bool returnAfterSourceHandled,
                    RunLoopReadyFunction ready, void *info) {
  Pass p;
  OuterBuffers buffers(*this, p);
  p.mode = mode;
  p.returnAfterSourceHandled = returnAfterSourceHandled;
  p.ready = ready;
  p.info = info;
  p.forever = seconds < 0 || seconds > 1e9;
  p.deadline = p.forever ? Clock::time_point::max()
                         : Clock::now() +
                               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    if (p.isReady()) return 0;
    if (stopRequested_.exchange(false)) return kCFRunLoopRunStopped;
    p.handled = p.moreDue = false;
    // What is scheduled in this mode now.
    snapshot(p);
    if (!ready && p.due.empty() && p.sources.empty()) return kCFRunLoopRunFinished;
    // Signalled sources, then clients with work already due.
    performSignalledSources(p);
    SInt32 result = servePendingClients(p);
    if (result == kGoOn) result = verdict(p);
    if (result != kGoOn) return result;
    // Wait, then serve what became ready.
    buildPollSet(p);
    if (!waitForDescriptors(p)) return kCFRunLoopRunFinished;
    result = serveReadyDescriptors(p);
    if (result == kGoOn) result = verdict(p);
    if (result != kGoOn) return result;
    if (!p.forever && Clock::now() >= p.deadline) return kCFRunLoopRunTimedOut;
  }
}

void RunLoop::setWaitHook(const RunLoopWaitHook &hook) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waitHook_ = hook;
  }
  wake();
}

bool RunLoop::collectDescriptors(CFStringRef mode, std::vector<pollfd> *fds) {
  Pass p;
  p.mode = mode;
  p.returnAfterSourceHandled = false;
  p.ready = nullptr;
  p.info = nullptr;
  p.forever = true;
  snapshot(p);
  for (Source *s : p.sources) {
    if (s->valid() && s->isSignalled()) p.moreDue = true;
    CFRelease(reinterpret_cast<CFTypeRef>(static_cast<Object *>(s)));
  }
  p.sources.clear();
  buildPollSet(p);
  *fds = p.fds;
  return p.moreDue;
}

// ---------------------------------------------------------------- per-thread run loops

pthread_t gMainThread;
std::once_flag gMainOnce;
RunLoop *gMainLoop = nullptr;

// The thread that loads the layer is the main thread.
__attribute__((constructor)) void RememberMainThread() { gMainThread = pthread_self(); }

RunLoop *MainLoop() {
  std::call_once(gMainOnce, [] { gMainLoop = new RunLoop(true); });
  return gMainLoop;
}

// Holds the calling thread's run loop and releases it when the thread ends.
struct ThreadLoop {
  RunLoop *loop = nullptr;
  ~ThreadLoop() {
    if (loop && loop != gMainLoop) CFRelease(reinterpret_cast<CFTypeRef>(static_cast<Object *>(loop)));
  }
};
thread_local ThreadLoop tThreadLoop;

RunLoop *CurrentLoop() {
  if (!tThreadLoop.loop) tThreadLoop.loop = pthread_equal(pthread_self(), gMainThread) ? MainLoop() : new RunLoop;
  return tThreadLoop.loop;
}

RunLoop *AsLoop(CFRunLoopRef rl) { return As<RunLoop>(rl, kTypeRunLoop); }
Source *AsSource(CFRunLoopSourceRef s) { return As<Source>(s, kTypeRunLoopSource); }
CFRunLoopRef ToRef(RunLoop *rl) { return reinterpret_cast<CFRunLoopRef>(static_cast<Object *>(rl)); }

}  // namespace

// ---------------------------------------------------------------- internal hooks
void RunLoopAddClient(CFRunLoopRef rl, RunLoopClient *client, CFRunLoopMode mode) {
  if (RunLoop *loop = AsLoop(rl); loop && client && mode) loop->addClient(client, mode);
}

void RunLoopRemoveClient(CFRunLoopRef rl, RunLoopClient *client, CFRunLoopMode mode) {
  if (RunLoop *loop = AsLoop(rl); loop && client && mode) loop->removeClient(client, mode);
}

SInt32 RunLoopRunUntil(CFRunLoopMode mode, CFTimeInterval seconds, RunLoopReadyFunction ready, void *info) {
  static const RunLoopReadyFunction kNever = [](void *) { return false; };
  return CurrentLoop()->run(mode ? mode : kCFRunLoopDefaultMode, seconds, false, ready ? ready : kNever, info);
}

void RunLoopWake(CFRunLoopRef rl) {
  if (RunLoop *loop = AsLoop(rl)) loop->wake();
}

void RunLoopSetWaitHook(CFRunLoopRef rl, const RunLoopWaitHook &hook) {
  if (RunLoop *loop = AsLoop(rl)) loop->setWaitHook(hook);
}

bool RunLoopCollectDescriptors(CFRunLoopRef rl, CFRunLoopMode mode, std::vector<pollfd> *fds) {
  RunLoop *loop = AsLoop(rl);
  if (!loop || !fds) return false;
  return loop->collectDescriptors(mode ? mode : kCFRunLoopDefaultMode, fds);
}

}  // namespace cf

// ---------------------------------------------------------------- CFRunLoopGetTypeID
CFTypeID CFRunLoopGetTypeID(void) { return cf::kTypeRunLoop; }

// ---------------------------------------------------------------- CFRunLoopGetCurrent
CFRunLoopRef CFRunLoopGetCurrent(void) { return cf::ToRef(cf::CurrentLoop()); }

// ---------------------------------------------------------------- CFRunLoopGetMain
CFRunLoopRef CFRunLoopGetMain(void) { return cf::ToRef(cf::MainLoop()); }

// ---------------------------------------------------------------- CFRunLoopRun
void CFRunLoopRun(void) {
  for (;;) {
    SInt32 result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false);
    if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished) return;
  }
}

// ---------------------------------------------------------------- CFRunLoopRunInMode
SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
  if (!mode) return kCFRunLoopRunFinished;
  return cf::CurrentLoop()->run(mode, seconds < 0 ? 0 : seconds, returnAfterSourceHandled, nullptr, nullptr);
}

// ---------------------------------------------------------------- CFRunLoopStop
void CFRunLoopStop(CFRunLoopRef rl) {
  if (cf::RunLoop *loop = cf::AsLoop(rl)) loop->stop();
}

// ---------------------------------------------------------------- CFRunLoopWakeUp
void CFRunLoopWakeUp(CFRunLoopRef rl) {
  if (cf::RunLoop *loop = cf::AsLoop(rl)) loop->wake();
}

// ---------------------------------------------------------------- CFRunLoopIsWaiting
Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) {
  cf::RunLoop *loop = cf::AsLoop(rl);
  return loop && loop->waiting();
}

// ---------------------------------------------------------------- CFRunLoopSourceGetTypeID
CFTypeID CFRunLoopSourceGetTypeID(void) { return cf::kTypeRunLoopSource; }

// ---------------------------------------------------------------- CFRunLoopSourceCreate
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext *context) {
  // Only version 0 sources exist here.
  if (!context || context->version != 0) return nullptr;
  return reinterpret_cast<CFRunLoopSourceRef>(static_cast<cf::Object *>(new cf::Source(order, *context)));
}

// ---------------------------------------------------------------- CFRunLoopSourceSignal
void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  if (cf::Source *s = cf::AsSource(source)) s->signal();
}

// ---------------------------------------------------------------- CFRunLoopSourceInvalidate
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  cf::Source *s = cf::AsSource(source);
  if (!s || !s->valid_.exchange(false)) return;
  CFRetain(source);
  std::vector<cf::RunLoop *> loops;
  {
    std::lock_guard<std::mutex> lock(s->loopsMutex);
    loops = s->loops;
  }
  for (cf::RunLoop *loop : loops) loop->dropSource(s);
  CFRelease(source);
}

// ---------------------------------------------------------------- CFRunLoopSourceIsValid
Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
  cf::Source *s = cf::AsSource(source);
  return s && s->valid();
}

// ---------------------------------------------------------------- CFRunLoopAddSource
void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  cf::RunLoop *loop = cf::AsLoop(rl);
  cf::Source *s = cf::AsSource(source);
  if (loop && s && mode) loop->addSource(s, mode);
}

// ---------------------------------------------------------------- CFRunLoopRemoveSource
void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  cf::RunLoop *loop = cf::AsLoop(rl);
  cf::Source *s = cf::AsSource(source);
  if (loop && s && mode) loop->removeSource(s, mode);
}

// ---------------------------------------------------------------- CFRunLoopContainsSource
Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  cf::RunLoop *loop = cf::AsLoop(rl);
  cf::Source *s = cf::AsSource(source);
  return loop && s && mode && loop->containsSource(s, mode);
}
