// Contract tests of HIObject: class registration, construction and
// initialization through the class chain, instance data, destruction on the
// last release, and events posted to the main queue for an object.
#include <Carbon/Carbon.h>
#include <HIToolbox/HIObject.h>

#include "testing/LiveObjects.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UInt32 kClassThrc = 'Thrc';
constexpr UInt32 kKindUpdt = 'Updt';
constexpr EventParamName kParamSerial = 'Tser';
constexpr EventParamName kParamPort = 'Tcpn';

// What the handlers saw, in order: "<class>:<event>".
std::vector<std::string> gLog;

// Instance data of the test classes.
struct Record {
  std::string owner;
  HIObjectRef object = nullptr;
  SInt32 port = 0;
  std::vector<SInt32> serials;
  std::vector<pthread_t> threads;
  int expected = 0;
};

// Statuses the derived class's construct and initialize answer, set per test.
OSStatus gFailConstructOf = noErr;
OSStatus gFailInitializeWith = noErr;

std::string Name(EventRef event) {
  if (GetEventClass(event) == kEventClassHIObject) {
    switch (GetEventKind(event)) {
      case kEventHIObjectConstruct: return "construct";
      case kEventHIObjectInitialize: return "initialize";
      case kEventHIObjectDestruct: return "destruct";
      default: break;
    }
  }
  if (GetEventClass(event) == kClassThrc && GetEventKind(event) == kKindUpdt) return "Updt";
  return "other";
}

// The body shared by both test classes: construct makes the record and
// hands it back in 'hioi'; initialize passes the event on first, then reads
// the port; destruct frees the record.
OSStatus ClassHandler(const char *cls, EventHandlerCallRef call, EventRef event, void *data, OSStatus failConstruct,
                      OSStatus failInitialize) {
  if (GetEventClass(event) == kEventClassHIObject) {
    switch (GetEventKind(event)) {
      case kEventHIObjectConstruct: {
        gLog.push_back(std::string(cls) + ":construct");
        if (failConstruct != noErr) return failConstruct;
        Record *record = new Record();
        record->owner = cls;
        OSStatus s = GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr,
                                       sizeof record->object, nullptr, &record->object);
        if (s != noErr) {
          delete record;
          return s;
        }
        return SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof record, &record);
      }
      case kEventHIObjectInitialize: {
        OSStatus s = CallNextEventHandler(call, event);
        Record *record = static_cast<Record *>(data);
        gLog.push_back(std::string(cls) + ":initialize after " + std::to_string(s));
        if (s != noErr) return s;
        GetEventParameter(event, kParamPort, typeSInt32, nullptr, sizeof record->port, nullptr, &record->port);
        return failInitialize;
      }
      case kEventHIObjectDestruct:
        gLog.push_back(std::string(cls) + ":destruct of " + static_cast<Record *>(data)->owner);
        delete static_cast<Record *>(data);
        return eventNotHandledErr;
      default: break;
    }
  }
  if (GetEventClass(event) == kClassThrc && GetEventKind(event) == kKindUpdt) {
    Record *record = static_cast<Record *>(data);
    SInt32 serial = -1;
    GetEventParameter(event, kParamSerial, typeSInt32, nullptr, sizeof serial, nullptr, &serial);
    record->serials.push_back(serial);
    record->threads.push_back(pthread_self());
    if (static_cast<int>(record->serials.size()) == record->expected) QuitApplicationEventLoop();
    return noErr;
  }
  gLog.push_back(std::string(cls) + ":" + Name(event));
  return eventNotHandledErr;
}

OSStatus BaseHandler(EventHandlerCallRef call, EventRef event, void *data) {
  return ClassHandler("base", call, event, data, noErr, noErr);
}
OSStatus DerivedHandler(EventHandlerCallRef call, EventRef event, void *data) {
  return ClassHandler("derived", call, event, data, gFailConstructOf, gFailInitializeWith);
}

const CFStringRef kBaseID = CFSTR("com.quon.test.HIObjectBase");
const CFStringRef kDerivedID = CFSTR("com.quon.test.HIObjectDerived");

const EventTypeSpec kBaseEvents[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                     {kEventClassHIObject, kEventHIObjectInitialize},
                                     {kEventClassHIObject, kEventHIObjectDestruct}};
const EventTypeSpec kDerivedEvents[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                        {kEventClassHIObject, kEventHIObjectDestruct},
                                        {kEventClassHIObject, kEventHIObjectInitialize},
                                        {kClassThrc, kKindUpdt}};

void RegisterClasses() {
  static const bool once = [] {
    EXPECT_EQ(noErr, HIObjectRegisterSubclass(kBaseID, nullptr, 0, BaseHandler, 3, kBaseEvents, nullptr, nullptr));
    HIObjectClassRef derived = nullptr;
    EXPECT_EQ(noErr,
              HIObjectRegisterSubclass(kDerivedID, kBaseID, 0, DerivedHandler, 4, kDerivedEvents, nullptr, &derived));
    EXPECT_NE(nullptr, derived);
    return true;
  }();
  (void)once;
}

EventRef NewInitializeEvent(SInt32 port) {
  EventRef event = nullptr;
  EXPECT_EQ(noErr, CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectInitialize, GetCurrentEventTime(),
                               kEventAttributeUserEvent, &event));
  EXPECT_EQ(noErr, SetEventParameter(event, kParamPort, typeSInt32, sizeof port, &port));
  return event;
}

void Drain() {
  EventRef e;
  while (ReceiveNextEvent(0, nullptr, kEventDurationNoWait, true, &e) == noErr) ReleaseEvent(e);
}

class HIObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses();
    CFRunLoopGetCurrent();
    GetMainEventQueue();
    GetEventDispatcherTarget();
    GetApplicationEventTarget();
    Drain();
    gLog.clear();
    gFailConstructOf = noErr;
    gFailInitializeWith = noErr;
    baseline_ = CFTestingLiveObjectCount();
  }
  void TearDown() override {
    Drain();
    EXPECT_EQ(baseline_, CFTestingLiveObjectCount());
  }
  CFIndex baseline_ = 0;
};

TEST_F(HIObjectTest, SubclassIsConstructedInitializedAfterItsBaseAndDestructed) {
  EventRef init = NewInitializeEvent(4711);
  HIObjectRef object = nullptr;
  ASSERT_EQ(noErr, HIObjectCreate(kDerivedID, init, &object));
  ReleaseEvent(init);
  ASSERT_NE(nullptr, object);
  EXPECT_EQ((std::vector<std::string>{"base:construct", "derived:construct", "base:initialize after 0",
                                      "derived:initialize after 0"}),
            gLog);

  // Each class has its own instance data, and both saw the caller's event.
  Record *derived = static_cast<Record *>(HIObjectDynamicCast(object, kDerivedID));
  Record *base = static_cast<Record *>(HIObjectDynamicCast(object, kBaseID));
  ASSERT_NE(nullptr, derived);
  ASSERT_NE(nullptr, base);
  EXPECT_EQ("derived", derived->owner);
  EXPECT_EQ("base", base->owner);
  EXPECT_EQ(object, derived->object);
  EXPECT_EQ(object, base->object);
  EXPECT_EQ(4711, derived->port);
  EXPECT_EQ(4711, base->port);
  EXPECT_EQ(nullptr, HIObjectDynamicCast(object, CFSTR("com.quon.test.NoSuchClass")));
  EXPECT_NE(nullptr, HIObjectGetEventTarget(object));

  gLog.clear();
  CFRelease(object);
  EXPECT_EQ((std::vector<std::string>{"derived:destruct of derived", "base:destruct of base"}), gLog);
}

TEST_F(HIObjectTest, BaseClassAloneAndWithoutInitializeEvent) {
  HIObjectRef object = nullptr;
  ASSERT_EQ(noErr, HIObjectCreate(kBaseID, nullptr, &object));
  EXPECT_EQ((std::vector<std::string>{"base:construct", "base:initialize after 0"}), gLog);
  EXPECT_NE(nullptr, HIObjectDynamicCast(object, kBaseID));
  EXPECT_EQ(nullptr, HIObjectDynamicCast(object, kDerivedID));
  CFRelease(object);
}

TEST_F(HIObjectTest, ObjectIsACFTypeThatLivesWhileReferenced) {
  HIObjectRef object = nullptr;
  ASSERT_EQ(noErr, HIObjectCreate(kDerivedID, nullptr, &object));
  EXPECT_EQ(baseline_ + 1, CFTestingLiveObjectCount());
  EXPECT_NE(CFStringGetTypeID(), CFGetTypeID(object));
  CFStringRef description = CFCopyDescription(object);
  ASSERT_NE(nullptr, description);
  EXPECT_TRUE(CFStringFind(description, CFSTR("HIObject"), 0).location != kCFNotFound);
  CFRelease(description);

  CFRetain(object);
  EXPECT_EQ(2, CFGetRetainCount(object));
  gLog.clear();
  CFRelease(object);
  EXPECT_TRUE(gLog.empty()) << "destructed while still referenced";
  CFRelease(object);
  EXPECT_EQ(2u, gLog.size());
}

// A failing step of creation gives its status, makes nothing and destructs
// exactly the classes that had been constructed.
TEST_F(HIObjectTest, FailedCreationDestructsWhatWasConstructed) {
  struct Case {
    const char *name;
    OSStatus construct, initialize;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"derived construct fails", memFullErr, noErr, {"base:construct", "derived:construct", "base:destruct of base"}},
      {"derived initialize fails",
       noErr,
       paramErr,
       {"base:construct", "derived:construct", "base:initialize after 0", "derived:initialize after 0",
        "derived:destruct of derived", "base:destruct of base"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    gLog.clear();
    gFailConstructOf = c.construct;
    gFailInitializeWith = c.initialize;
    HIObjectRef object = reinterpret_cast<HIObjectRef>(&gLog);
    EXPECT_EQ(c.construct != noErr ? c.construct : c.initialize, HIObjectCreate(kDerivedID, nullptr, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(c.log, gLog);
    EXPECT_EQ(baseline_, CFTestingLiveObjectCount());
  }
}

TEST_F(HIObjectTest, RegistrationAndCreationRefuseBadArguments) {
  EXPECT_EQ(hiObjectClassExistsErr,
            HIObjectRegisterSubclass(kBaseID, nullptr, 0, BaseHandler, 3, kBaseEvents, nullptr, nullptr));
  EXPECT_EQ(hiObjectClassNotFoundErr, HIObjectRegisterSubclass(CFSTR("com.quon.test.Orphan"),
                                                               CFSTR("com.quon.test.NoBase"), 0, BaseHandler, 3,
                                                               kBaseEvents, nullptr, nullptr));
  EXPECT_EQ(paramErr, HIObjectRegisterSubclass(CFSTR("com.quon.test.Options"), nullptr, 1, BaseHandler, 3,
                                               kBaseEvents, nullptr, nullptr));
  EXPECT_EQ(paramErr, HIObjectRegisterSubclass(CFSTR("com.quon.test.NoProc"), nullptr, 0, nullptr, 3, kBaseEvents,
                                               nullptr, nullptr));
  HIObjectRef object = nullptr;
  EXPECT_EQ(hiObjectClassNotFoundErr, HIObjectCreate(CFSTR("com.quon.test.Orphan"), nullptr, &object));
  EXPECT_EQ(nullptr, object);
  EventRef wrong = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kClassThrc, kKindUpdt, 0, kEventAttributeUserEvent, &wrong));
  EXPECT_EQ(paramErr, HIObjectCreate(kDerivedID, wrong, &object));
  ReleaseEvent(wrong);
  EXPECT_EQ(paramErr, HIObjectCreate(kDerivedID, nullptr, nullptr));
  EXPECT_TRUE(gLog.empty());
  // Not an HIObject.
  EXPECT_EQ(nullptr, HIObjectGetEventTarget(reinterpret_cast<HIObjectRef>(const_cast<__CFString *>(kBaseID))));
  EXPECT_EQ(nullptr, HIObjectDynamicCast(reinterpret_cast<HIObjectRef>(const_cast<__CFString *>(kBaseID)), kBaseID));
}

// Events another thread posts to the main queue with the object as post
// target reach the object's handler on the main thread, in posting order.
TEST_F(HIObjectTest, EventsPostedFromAnotherThreadReachTheObjectOnTheMainThread) {
  HIObjectRef object = nullptr;
  ASSERT_EQ(noErr, HIObjectCreate(kDerivedID, nullptr, &object));
  Record *record = static_cast<Record *>(HIObjectDynamicCast(object, kDerivedID));
  ASSERT_NE(nullptr, record);
  constexpr int kEvents = 5;
  record->expected = kEvents;
  EventTargetRef target = HIObjectGetEventTarget(object);

  std::thread poster([target] {
    for (SInt32 i = 0; i < kEvents; ++i) {
      EventRef event = nullptr;
      if (CreateEvent(nullptr, kClassThrc, kKindUpdt, GetCurrentEventTime(), kEventAttributeUserEvent, &event) !=
          noErr)
        return;
      SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof target, &target);
      SetEventParameter(event, kParamSerial, typeSInt32, sizeof i, &i);
      PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
      ReleaseEvent(event);
    }
  });
  RunApplicationEventLoop();  // the handler quits it after the last event
  poster.join();

  EXPECT_EQ((std::vector<SInt32>{0, 1, 2, 3, 4}), record->serials);
  for (pthread_t t : record->threads) EXPECT_TRUE(pthread_equal(t, pthread_self()));
  // The base class does not take 'Updt' and saw none of them.
  Record *base = static_cast<Record *>(HIObjectDynamicCast(object, kBaseID));
  EXPECT_TRUE(base->serials.empty());
  CFRelease(object);
}

// An event for an object released before it was delivered goes nowhere.
TEST_F(HIObjectTest, EventForAReleasedObjectIsNotDelivered) {
  HIObjectRef object = nullptr;
  ASSERT_EQ(noErr, HIObjectCreate(kDerivedID, nullptr, &object));
  EventTargetRef target = HIObjectGetEventTarget(object);
  EventRef event = nullptr;
  ASSERT_EQ(noErr, CreateEvent(nullptr, kClassThrc, kKindUpdt, 0, kEventAttributeUserEvent, &event));
  SetEventParameter(event, kEventParamPostTarget, typeEventTargetRef, sizeof target, &target);
  ASSERT_EQ(noErr, PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard));
  ReleaseEvent(event);
  CFRelease(object);

  gLog.clear();
  EventRef received = nullptr;
  ASSERT_EQ(noErr, ReceiveNextEvent(0, nullptr, kEventDurationNoWait, true, &received));
  EXPECT_NE(noErr, SendEventToEventTarget(received, GetEventDispatcherTarget()));
  ReleaseEvent(received);
  EXPECT_TRUE(gLog.empty());
}

}  // namespace
