// One event loop on the main thread: GTK's main context, the Carbon main
// queue and the main run loop's sources served by the same wait, whichever
// of them is entered.
//
//   - RunApplicationEventLoop, ReceiveNextEvent, CFRunLoopRun...: the run
//     loop waits through a hook that adds GTK's descriptors to its poll() and
//     then dispatches GTK's ready sources (prepare, query, poll, check,
//     dispatch: GLib's own steps for an outside loop).
//   - gtk_main, gtk_dialog_run of a host program: a GSource in GTK's main
//     context polls the run loop's descriptors (its wake-up eventfd, written
//     by every post, among them), runs the run loop for no time and dispatches
//     the events of the main queue to the dispatcher target, as
//     RunApplicationEventLoop would.
// While the hook itself waits, the GSource stands aside (the run loop's
// waiter gets its events); once GTK dispatches a handler that enters a
// nested GTK loop, the GSource serves again.
#include "HIToolbox/WindowsInternal.h"

#include "Carbon/EventsInternal.h"
#include "CoreFoundation/RunLoopInternal.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace hitoolbox {
namespace {

thread_local int tHookWaiting = 0;    // the run loop's hook is between prepare and check
thread_local int tServingRunLoop = 0; // the GSource runs the run loop for no time

// The earlier of two poll timeouts (-1: none).
int EarlierTimeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

// The run loop's wait, with GTK's sources in it.
int WaitWithGtk(pollfd *fds, size_t count, int timeoutMs, void *) {
  GMainContext *context = g_main_context_default();
  if (tServingRunLoop || !g_main_context_acquire(context)) return poll(fds, count, timeoutMs);
  ++tHookWaiting;
  gint priority = 0;
  g_main_context_prepare(context, &priority);
  std::vector<GPollFD> gtkFds(8);
  gint gtkTimeout = -1;
  for (;;) {
    gint n = g_main_context_query(context, priority, &gtkTimeout, gtkFds.data(), static_cast<gint>(gtkFds.size()));
    if (n <= static_cast<gint>(gtkFds.size())) {
      gtkFds.resize(static_cast<size_t>(n));
      break;
    }
    gtkFds.resize(static_cast<size_t>(n));
  }
  std::vector<pollfd> all(fds, fds + count);
  for (const GPollFD &g : gtkFds) all.push_back({g.fd, static_cast<short>(g.events), 0});
  int result = poll(all.data(), all.size(), EarlierTimeout(timeoutMs, gtkTimeout));
  const int savedErrno = errno;
  int mine = 0;
  for (size_t i = 0; i < count; ++i) {
    fds[i].revents = result > 0 ? all[i].revents : 0;
    if (fds[i].revents) ++mine;
  }
  for (size_t i = 0; i < gtkFds.size(); ++i)
    gtkFds[i].revents = result > 0 ? static_cast<gushort>(all[count + i].revents) : 0;
  gboolean ready = g_main_context_check(context, priority, gtkFds.data(), static_cast<gint>(gtkFds.size()));
  --tHookWaiting;
  if (ready) g_main_context_dispatch(context);
  g_main_context_release(context);
  if (result < 0) {
    errno = savedErrno;
    return result;
  }
  return mine;
}

// The GSource that serves the run loop and the main queue inside GTK's loop.
struct LoopSource {
  GSource base;
  std::vector<GPollFD> *fds;  // registered with g_source_add_poll
  bool due;
};

void DropPolls(LoopSource *s) {
  for (GPollFD &fd : *s->fds) g_source_remove_poll(&s->base, &fd);
  s->fds->clear();
}

// Polls the wanted descriptors. GLib wakes its context whenever a source
// adds or removes a descriptor, so the registered ones are left as they are
// when the run loop wants the same again: changing them at every prepare
// would wake the loop at once, every time, and keep it spinning.
void SetPolls(LoopSource *s, const std::vector<pollfd> &wanted) {
  std::vector<GPollFD> &fds = *s->fds;
  bool same = fds.size() == wanted.size();
  for (size_t i = 0; same && i < wanted.size(); ++i)
    same = fds[i].fd == wanted[i].fd && fds[i].events == static_cast<gushort>(wanted[i].events);
  if (same) return;
  DropPolls(s);
  // Registered by address: room for all first, so that none moves.
  fds.reserve(wanted.size());
  for (const pollfd &p : wanted) {
    fds.push_back({p.fd, static_cast<gushort>(p.events), 0});
    g_source_add_poll(&s->base, &fds.back());
  }
}

bool MainQueueHasEvents() { return GetNumEventsInQueue(GetMainEventQueue()) > 0; }

gboolean LoopPrepare(GSource *source, gint *timeout) {
  LoopSource *s = reinterpret_cast<LoopSource *>(source);
  *timeout = -1;
  if (tHookWaiting) {
    // The hook polls the run loop's descriptors itself.
    if (!s->fds->empty()) DropPolls(s);
    return FALSE;
  }
  std::vector<pollfd> wanted;
  s->due = cf::RunLoopCollectDescriptors(CFRunLoopGetMain(), kCFRunLoopDefaultMode, &wanted) || MainQueueHasEvents();
  SetPolls(s, wanted);
  if (s->due) *timeout = 0;
  return s->due;
}

gboolean LoopCheck(GSource *source) {
  LoopSource *s = reinterpret_cast<LoopSource *>(source);
  if (tHookWaiting) return FALSE;
  if (s->due || MainQueueHasEvents()) return TRUE;
  for (const GPollFD &fd : *s->fds)
    if (fd.revents) return TRUE;
  return FALSE;
}

gboolean LoopDispatch(GSource *, GSourceFunc, gpointer) {
  // The run loop's sources and streams, without waiting.
  ++tServingRunLoop;
  cf::RunLoopRunUntil(kCFRunLoopDefaultMode, 0, nullptr, nullptr);
  --tServingRunLoop;
  // The events queued now (later posts wake the loop again).
  EventQueueRef queue = GetMainEventQueue();
  for (ItemCount n = GetNumEventsInQueue(queue); n > 0; --n) {
    EventRef event = carbon::TakeFirstEvent(queue);
    if (!event) break;
    SendEventToEventTarget(event, GetEventDispatcherTarget());
    ReleaseEvent(event);
  }
  return G_SOURCE_CONTINUE;
}

void LoopFinalize(GSource *source) {
  LoopSource *s = reinterpret_cast<LoopSource *>(source);
  delete s->fds;
  s->fds = nullptr;
}

GSourceFuncs gLoopFuncs = {LoopPrepare, LoopCheck, LoopDispatch, LoopFinalize, nullptr, nullptr};

}  // namespace

void AttachEventLoop() {
  static bool attached = false;
  if (attached) return;
  attached = true;
  GSource *source = g_source_new(&gLoopFuncs, sizeof(LoopSource));
  reinterpret_cast<LoopSource *>(source)->fds = new std::vector<GPollFD>();
  reinterpret_cast<LoopSource *>(source)->due = false;
  g_source_set_name(source, "Carbon events and run loop");
  g_source_set_can_recurse(source, FALSE);
  // The process keeps the source for its whole life (as the main queue).
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  cf::RunLoopSetWaitHook(CFRunLoopGetMain(), cf::RunLoopWaitHook{WaitWithGtk, nullptr});
}

}  // namespace hitoolbox
