// Carbon event internals shared with other modules of the layer (controls,
// windows, HIObject): how they make the event targets of their objects. Not
// a public header.
#ifndef CHROMA_CARBON_EVENTSINTERNAL_H
#define CHROMA_CARBON_EVENTSINTERNAL_H

#include <Carbon/CarbonEvents.h>

#include "CoreFoundation/Runtime.h"

namespace carbon {

// Type identifiers of the Carbon objects that are CF objects.
using cf::kTypeEvent;
using cf::kTypeEventQueue;
using cf::kTypeHIObject;

// Makes an empty target. An event that no handler of it takes goes on to
// `parent` (may be null: the event is then not handled). The owner disposes
// of the target when its object goes away; that removes every handler still
// installed on it (their references become invalid). A dispatch running at
// that moment finishes without calling the removed handlers.
EventTargetRef NewEventTarget(EventTargetRef parent);
void DisposeEventTarget(EventTargetRef target);
void SetEventTargetParent(EventTargetRef target, EventTargetRef parent);

// Calls one handler with the event, as the only handler of a chain that
// leads nowhere: CallNextEventHandler inside it answers eventNotHandledErr.
OSStatus SendEventToHandlerAlone(EventRef event, EventHandlerUPP proc, void *userData);

// Takes the first event of the queue without waiting (the caller releases
// it), or null. Unlike ReceiveNextEvent it leaves a pending quit of the
// application event loop alone: an outside loop that dispatches the main
// queue (a GTK program's) must not end RunApplicationEventLoop's run.
EventRef TakeFirstEvent(EventQueueRef queue);

}  // namespace carbon

#endif
