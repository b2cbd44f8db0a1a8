// HIObject: run-time classes of event-driven objects, their construction
// and initialization through their classes' handlers, and their destruction
// when the last reference goes.
#include <HIToolbox/HIObject.h>

#include "Carbon/EventsInternal.h"
#include "CoreFoundation/Runtime.h"
#include "CoreFoundation/UTF8Text.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A registered class. Classes are never removed, so pointers to them stay
// valid for the whole process.
struct ClassRecord {
  std::string id;
  const ClassRecord *base;  // null: HIObject itself
  EventHandlerUPP proc;
  std::vector<EventTypeSpec> events;
  void *constructData;
};

std::mutex gClassMutex;
std::vector<std::unique_ptr<ClassRecord>> gClasses;  // guarded by gClassMutex

// With gClassMutex held: the class of that identifier, or null.
const ClassRecord *FindClassLocked(const std::string &id) {
  for (const auto &c : gClasses)
    if (c->id == id) return c.get();
  return nullptr;
}

const ClassRecord *FindClass(CFStringRef classID) {
  std::string id;
  if (!cf::GetUTF8(classID, &id)) return nullptr;
  std::lock_guard<std::mutex> lock(gClassMutex);
  return FindClassLocked(id);
}

// One class of an object: the class and the object's instance data for it.
struct Level {
  const ClassRecord *cls;
  void *instance;
  bool constructed;
};

class Object final : public cf::Object {
 public:
  Object() : cf::Object(carbon::kTypeHIObject) {}
  ~Object() override;
  const char *typeName() const override { return "HIObject"; }

  EventTargetRef target = nullptr;
  // Base class first. Sized once before any handler is installed: the
  // handlers point at their entries.
  std::vector<Level> levels;
};

Object *AsObject(HIObjectRef ref) { return cf::As<Object>(ref, carbon::kTypeHIObject); }
HIObjectRef ToRef(Object *o) { return reinterpret_cast<HIObjectRef>(static_cast<cf::Object *>(o)); }

void RegisterNames() {
  static std::once_flag once;
  std::call_once(once, [] { cf::RegisterTypeName(carbon::kTypeHIObject, "HIObject"); });
}

// The handler installed on an object's target for each of its classes: the
// class's handler with the object's instance data for that class.
OSStatus LevelHandler(EventHandlerCallRef call, EventRef event, void *userData) {
  Level *level = static_cast<Level *>(userData);
  return level->cls->proc(call, event, level->instance);
}

// HIObject's own handler, last in every object's chain: initialization of
// the base class always succeeds.
OSStatus RootHandler(EventHandlerCallRef, EventRef event, void *) {
  if (GetEventClass(event) == kEventClassHIObject && GetEventKind(event) == kEventHIObjectInitialize) return noErr;
  return eventNotHandledErr;
}

// Sends the destruct event to each constructed class, most derived first.
void DestructLevels(Object *object) {
  for (auto it = object->levels.rbegin(); it != object->levels.rend(); ++it) {
    if (!it->constructed) continue;
    it->constructed = false;
    EventRef event = nullptr;
    if (CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectDestruct, 0, kEventAttributeNone, &event) != noErr)
      continue;
    carbon::SendEventToHandlerAlone(event, it->cls->proc, it->instance);
    ReleaseEvent(event);
  }
}

Object::~Object() {
  DestructLevels(this);
  if (target) carbon::DisposeEventTarget(target);
}

// Sends the construct event to one class and takes the instance data its
// handler set.
OSStatus ConstructLevel(Object *object, Level *level) {
  EventRef event = nullptr;
  OSStatus status = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectConstruct, 0, kEventAttributeNone, &event);
  if (status != noErr) return status;
  HIObjectRef ref = ToRef(object);
  status = SetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, sizeof ref, &ref);
  if (status == noErr) status = carbon::SendEventToHandlerAlone(event, level->cls->proc, level->cls->constructData);
  if (status == noErr) {
    level->constructed = true;
    void *instance = nullptr;
    if (GetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof instance, nullptr,
                          &instance) == noErr)
      level->instance = instance;
  }
  ReleaseEvent(event);
  return status;
}

// Builds the object's levels, its target and the handlers on it.
OSStatus SetUpObject(Object *object, const ClassRecord *cls) {
  std::vector<const ClassRecord *> chain;
  for (const ClassRecord *c = cls; c; c = c->base) chain.insert(chain.begin(), c);
  object->levels.resize(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) object->levels[i] = Level{chain[i], chain[i]->constructData, false};

  object->target = carbon::NewEventTarget(nullptr);
  static const EventTypeSpec kRootEvents[] = {{kEventClassHIObject, kEventHIObjectInitialize}};
  OSStatus status = InstallEventHandler(object->target, RootHandler, 1, kRootEvents, nullptr, nullptr);
  // Base class first, so the most derived class's handler is first in the chain.
  for (Level &level : object->levels) {
    if (status != noErr) break;
    status = InstallEventHandler(object->target, LevelHandler, level.cls->events.size(), level.cls->events.data(),
                                 &level, nullptr);
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------- HIObjectRegisterSubclass
OSStatus HIObjectRegisterSubclass(CFStringRef inClassID, CFStringRef inBaseClassID, OptionBits inOptions,
                                  EventHandlerUPP inConstructProc, ItemCount inNumEvents,
                                  const EventTypeSpec *inEventList, void *inConstructData,
                                  HIObjectClassRef *outClassRef) {
  std::string id, baseID;
  if (!cf::GetUTF8(inClassID, &id) || id.empty() || inOptions != 0 || !inConstructProc ||
      (inNumEvents > 0 && !inEventList))
    return paramErr;
  if (inBaseClassID && !cf::GetUTF8(inBaseClassID, &baseID)) return paramErr;

  auto record = std::make_unique<ClassRecord>();
  record->id = id;
  record->base = nullptr;
  record->proc = inConstructProc;
  record->events.assign(inEventList, inEventList + inNumEvents);
  record->constructData = inConstructData;

  std::lock_guard<std::mutex> lock(gClassMutex);
  if (FindClassLocked(id)) return hiObjectClassExistsErr;
  if (inBaseClassID) {
    record->base = FindClassLocked(baseID);
    if (!record->base) return hiObjectClassNotFoundErr;
  }
  if (outClassRef) *outClassRef = reinterpret_cast<HIObjectClassRef>(record.get());
  gClasses.push_back(std::move(record));
  return noErr;
}

// ---------------------------------------------------------------- HIObjectCreate
OSStatus HIObjectCreate(CFStringRef inClassID, EventRef inConstructData, HIObjectRef *outObject) {
  if (!outObject) return paramErr;
  *outObject = nullptr;
  const ClassRecord *cls = FindClass(inClassID);
  if (!cls) return hiObjectClassNotFoundErr;
  if (inConstructData && (GetEventClass(inConstructData) != kEventClassHIObject ||
                          GetEventKind(inConstructData) != kEventHIObjectInitialize))
    return paramErr;
  RegisterNames();

  Object *object = new Object();
  OSStatus status = SetUpObject(object, cls);
  // 1. Construct each class, base first.
  for (Level &level : object->levels) {
    if (status != noErr) break;
    status = ConstructLevel(object, &level);
  }
  // 2. Initialize through the chain, most derived class first.
  if (status == noErr) {
    EventRef init = inConstructData;
    if (!init) status = CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, 0, kEventAttributeNone, &init);
    if (status == noErr) status = SendEventToEventTarget(init, object->target);
    if (init && init != inConstructData) ReleaseEvent(init);
  }
  if (status != noErr) {
    CFRelease(ToRef(object));  // destructs what was constructed
    return status;
  }
  *outObject = ToRef(object);
  return noErr;
}

// ---------------------------------------------------------------- HIObjectGetEventTarget
EventTargetRef HIObjectGetEventTarget(HIObjectRef inObject) {
  Object *o = AsObject(inObject);
  return o ? o->target : nullptr;
}

// ---------------------------------------------------------------- HIObjectDynamicCast
void *HIObjectDynamicCast(HIObjectRef inObject, CFStringRef inClassID) {
  Object *o = AsObject(inObject);
  std::string id;
  if (!o || !cf::GetUTF8(inClassID, &id)) return nullptr;
  for (const Level &level : o->levels)
    if (level.cls->id == id) return level.instance;
  return nullptr;
}
