/* The event types that controls and Carbon events share. */
#ifndef CHROMA_CARBON_CARBONEVENTTYPES_H
#define CHROMA_CARBON_CARBONEVENTTYPES_H

#include <CoreFoundation/CFBase.h>

/* Gives handler callbacks, queues and targets C types that can be used without the full event
   interface. */
CF_EXTERN_C_BEGIN

typedef struct OpaqueEventHandlerRef *EventHandlerRef;
/* Spells out struct tags because their typedefs come only in CarbonEvents.h. */
typedef OSStatus (*EventHandlerProcPtr)(struct OpaqueEventHandlerCallRef *inHandlerCallRef,
                                        struct OpaqueEventRef *inEvent, void *inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
typedef struct OpaqueEventQueueRef *EventQueueRef;
typedef struct OpaqueEventTargetRef *EventTargetRef;

CF_EXTERN_C_END

#endif
