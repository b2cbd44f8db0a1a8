// Carbon event targets: handler chains, sending events, the dispatcher and
// the application event loop.
#include "Carbon/EventsInternal.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace carbon {

void RequestMainQueueQuit();  // Events.cpp

namespace {

struct Target;

struct Handler {
  EventHandlerUPP proc;
  void *userData;
  std::vector<EventTypeSpec> types;  // guarded by gMutex
  Target *target;                    // guarded by gMutex; null once removed
  bool removed = false;              // guarded by gMutex
};

struct Target {
  std::vector<std::shared_ptr<Handler>> chain;  // most recently installed first
  EventTargetRef parent = nullptr;
  bool dispatcher = false;
};

// Every live target and handler, so that a stale or foreign reference is
// refused instead of followed. One lock for the whole structure: handlers
// are installed and removed rarely, and no handler runs under it.
std::mutex gMutex;
std::unordered_map<Target *, std::unique_ptr<Target>> gTargets;
std::unordered_map<Handler *, std::shared_ptr<Handler>> gHandlers;

Target *FindTarget(EventTargetRef ref) {
  auto it = gTargets.find(reinterpret_cast<Target *>(ref));
  return it == gTargets.end() ? nullptr : it->second.get();
}
EventTargetRef ToRef(Target *t) { return reinterpret_cast<EventTargetRef>(t); }

EventTargetRef MakeTarget(EventTargetRef parent, bool dispatcher) {
  auto t = std::make_unique<Target>();
  t->parent = parent;
  t->dispatcher = dispatcher;
  Target *raw = t.get();
  std::lock_guard<std::mutex> lock(gMutex);
  gTargets.emplace(raw, std::move(t));
  return ToRef(raw);
}

bool Wants(const Handler &h, UInt32 cls, UInt32 kind) {
  for (const EventTypeSpec &s : h.types)
    if (s.eventClass == cls && s.eventKind == kind) return true;
  return false;
}

// One dispatch of an event: the handlers still to call on the current
// target. The EventHandlerCallRef a handler receives points at its frame.
struct Frame {
  EventTargetRef target;
  bool dispatcher = false;
  EventTargetRef parent = nullptr;
  std::vector<std::shared_ptr<Handler>> handlers;
  size_t next = 0;
};

// Loads the handlers of `target` that want the event; false when the target
// is gone.
bool Load(Frame &f, EventTargetRef target, UInt32 cls, UInt32 kind) {
  std::lock_guard<std::mutex> lock(gMutex);
  Target *t = FindTarget(target);
  if (!t) return false;
  f.target = target;
  f.dispatcher = t->dispatcher;
  f.parent = t->parent;
  f.handlers.clear();
  for (const auto &h : t->chain)
    if (Wants(*h, cls, kind)) f.handlers.push_back(h);
  f.next = 0;
  return true;
}

bool StillInstalled(const Handler &h) {
  std::lock_guard<std::mutex> lock(gMutex);
  return !h.removed;
}

OSStatus Send(EventRef event, EventTargetRef target);

// What the dispatcher does with an event none of its handlers took: on to
// the event's post target, or else to the application.
OSStatus Forward(EventRef event) {
  EventTargetRef post = nullptr;
  if (GetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, nullptr, sizeof post, nullptr, &post) !=
          noErr ||
      !post)
    post = GetApplicationEventTarget();
  return Send(event, post);
}

// Calls the rest of the chain of the frame, then the parents'.
OSStatus Run(Frame &f, EventRef event) {
  const UInt32 cls = GetEventClass(event), kind = GetEventKind(event);
  for (;;) {
    while (f.next < f.handlers.size()) {
      std::shared_ptr<Handler> h = f.handlers[f.next++];
      if (!StillInstalled(*h)) continue;
      const size_t after = f.next;
      OSStatus status = h->proc(reinterpret_cast<EventHandlerCallRef>(&f), event, h->userData);
      // A handler that passed the event on (CallNextEventHandler) has already
      // run the rest of the chain: its answer is final.
      if (status != eventNotHandledErr || f.next != after) return status;
    }
    if (f.dispatcher) {
      f.dispatcher = false;  // forwarded once, even when a handler calls on
      return Forward(event);
    }
    if (!f.parent || !Load(f, f.parent, cls, kind)) return eventNotHandledErr;
  }
}

OSStatus Send(EventRef event, EventTargetRef target) {
  Frame f;
  if (GetEventRetainCount(event) == 0) return paramErr;  // not an event
  if (!Load(f, target, GetEventClass(event), GetEventKind(event))) return paramErr;
  return Run(f, event);
}

}  // namespace

EventTargetRef NewEventTarget(EventTargetRef parent) { return MakeTarget(parent, false); }

void DisposeEventTarget(EventTargetRef target) {
  std::unique_ptr<Target> gone;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gTargets.find(reinterpret_cast<Target *>(target));
  if (it == gTargets.end()) return;
  for (const auto &h : it->second->chain) {
    h->removed = true;
    h->target = nullptr;
    gHandlers.erase(h.get());
  }
  gone = std::move(it->second);
  gTargets.erase(it);
}

void SetEventTargetParent(EventTargetRef target, EventTargetRef parent) {
  std::lock_guard<std::mutex> lock(gMutex);
  if (Target *t = FindTarget(target)) t->parent = parent;
}

OSStatus SendEventToHandlerAlone(EventRef event, EventHandlerUPP proc, void *userData) {
  if (!proc || GetEventRetainCount(event) == 0) return paramErr;
  auto h = std::make_shared<Handler>();
  h->proc = proc;
  h->userData = userData;
  h->target = nullptr;
  Frame f;
  f.target = nullptr;
  f.handlers.push_back(std::move(h));
  return Run(f, event);
}

}  // namespace carbon

using namespace carbon;

// ---------------------------------------------------------------- NewEventHandlerUPP
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine) { return userRoutine; }

// ---------------------------------------------------------------- DisposeEventHandlerUPP
void DisposeEventHandlerUPP(EventHandlerUPP) {}

// ---------------------------------------------------------------- InstallEventHandler
OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, ItemCount inNumTypes,
                             const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef) {
  if (!inHandler || (inNumTypes > 0 && !inList)) return paramErr;
  auto h = std::make_shared<Handler>();
  h->proc = inHandler;
  h->userData = inUserData;
  h->types.assign(inList, inList + inNumTypes);
  std::lock_guard<std::mutex> lock(gMutex);
  Target *t = FindTarget(inTarget);
  if (!t) return paramErr;
  h->target = t;
  t->chain.insert(t->chain.begin(), h);
  gHandlers.emplace(h.get(), h);
  if (outRef) *outRef = reinterpret_cast<EventHandlerRef>(h.get());
  return noErr;
}

// ---------------------------------------------------------------- RemoveEventHandler
OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef) {
  std::shared_ptr<Handler> h;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gHandlers.find(reinterpret_cast<Handler *>(inHandlerRef));
  if (it == gHandlers.end()) return paramErr;
  h = it->second;
  gHandlers.erase(it);
  h->removed = true;
  if (Target *t = h->target) t->chain.erase(std::find(t->chain.begin(), t->chain.end(), h));
  h->target = nullptr;
  return noErr;
}

// ---------------------------------------------------------------- AddEventTypesToHandler
OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, ItemCount inNumTypes, const EventTypeSpec *inList) {
  if (inNumTypes > 0 && !inList) return paramErr;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gHandlers.find(reinterpret_cast<Handler *>(inHandlerRef));
  if (it == gHandlers.end()) return paramErr;
  it->second->types.insert(it->second->types.end(), inList, inList + inNumTypes);
  return noErr;
}

// ---------------------------------------------------------------- CallNextEventHandler
OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent) {
  if (!inCallRef || !inEvent) return paramErr;
  return Run(*reinterpret_cast<Frame *>(inCallRef), inEvent);
}

// ---------------------------------------------------------------- SendEventToEventTarget
OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget) {
  if (!inEvent || !inTarget) return paramErr;
  return Send(inEvent, inTarget);
}

// ---------------------------------------------------------------- GetApplicationEventTarget
EventTargetRef GetApplicationEventTarget(void) {
  static EventTargetRef target = MakeTarget(nullptr, false);
  return target;
}

// ---------------------------------------------------------------- GetEventDispatcherTarget
EventTargetRef GetEventDispatcherTarget(void) {
  static EventTargetRef target = MakeTarget(nullptr, true);
  return target;
}

// ---------------------------------------------------------------- RunApplicationEventLoop
void RunApplicationEventLoop(void) {
  EventTargetRef dispatcher = GetEventDispatcherTarget();
  for (;;) {
    EventRef event = nullptr;
    OSStatus status = ReceiveNextEvent(0, nullptr, kEventDurationForever, true, &event);
    if (status == eventLoopQuitErr) return;
    if (status != noErr) continue;
    SendEventToEventTarget(event, dispatcher);
    ReleaseEvent(event);
  }
}

// ---------------------------------------------------------------- QuitApplicationEventLoop
void QuitApplicationEventLoop(void) { RequestMainQueueQuit(); }
