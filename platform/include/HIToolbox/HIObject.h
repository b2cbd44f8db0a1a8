/* HIObject: event-driven objects whose classes are registered at run time.
 *
 * A class has an identifier, a base class (HIObject itself when none is
 * named), a handler and the event types the handler takes. An object is a CF
 * object (CFRetain, CFRelease) with an event target of its own. Creating one
 * sends, on the creating thread:
 *   1. the construct event ('hiob', 1) to each class's handler alone, from
 *      the base class to the most derived one: its 'hioi' parameter (type
 *      'hiob') holds the new object; a handler that sets 'hioi' to a pointer
 *      (type 'void') makes that pointer its instance data, the user data of
 *      every later call of that class's handler for this object;
 *   2. the caller's initialize event ('hiob', 2) to the object's target: the
 *      most derived class's handler first, CallNextEventHandler going on to
 *      the base classes' handlers and, at the end, HIObject's own, which
 *      answers noErr.
 * Releasing the last reference sends the destruct event ('hiob', 3) to each
 * class's handler alone, from the most derived one to the base, then
 * disposes of the target. */
#ifndef CHROMA_HITOOLBOX_HIOBJECT_H
#define CHROMA_HITOOLBOX_HIOBJECT_H

#include <Carbon/CarbonEvents.h>
#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueHIObjectClassRef *HIObjectClassRef;
typedef struct OpaqueHIObjectRef *HIObjectRef;

/* The HIObject events and their parameter. */
enum { kEventClassHIObject = 'hiob' };
enum { kEventHIObjectConstruct = 1, kEventHIObjectInitialize = 2, kEventHIObjectDestruct = 3 };
enum { kEventParamHIObjectInstance = 'hioi' };
enum { typeHIObjectRef = 'hiob' };

/* Statuses of class registration and creation. */
enum {
  hiObjectClassExistsErr = -22080,     /* the identifier is registered already */
  hiObjectClassNotFoundErr = -22084    /* no class has this identifier */
};

/* Registers a class (outClassRef may be null). inBaseClassID null: HIObject
 * is the base. inOptions must be 0 and inConstructProc given, else paramErr;
 * an unknown base: hiObjectClassNotFoundErr. The class lives as long as the
 * process. inConstructData is the handler's user data for the construct
 * event. */
CF_EXPORT OSStatus HIObjectRegisterSubclass(CFStringRef inClassID, CFStringRef inBaseClassID, OptionBits inOptions,
                                            EventHandlerUPP inConstructProc, ItemCount inNumEvents,
                                            const EventTypeSpec *inEventList, void *inConstructData,
                                            HIObjectClassRef *outClassRef);

/* Makes an object of the class (caller releases it with CFRelease). The
 * initialize event is inConstructData (an event of class 'hiob', kind 2), or
 * an empty one when it is null. A construct or initialize status other than
 * noErr is the result: the classes constructed so far are destructed and
 * nothing is made. */
CF_EXPORT OSStatus HIObjectCreate(CFStringRef inClassID, EventRef inConstructData, HIObjectRef *outObject);

/* The object's event target; null for anything that is not an HIObject. */
CF_EXPORT EventTargetRef HIObjectGetEventTarget(HIObjectRef inObject);

/* The instance data of the object's class inClassID (the object is of that
 * class or one derived from it); null when it is not. */
CF_EXPORT void *HIObjectDynamicCast(HIObjectRef inObject, CFStringRef inClassID);

CF_EXTERN_C_END

#endif
