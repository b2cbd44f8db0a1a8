// Contract tests of print sessions as the host sets them up.
#include <PrintCoreHost/PMHostSession.h>

#include <gtest/gtest.h>

#include "testing/LiveObjects.h"

namespace {

TEST(SessionTest, TicketsAreKeptAsNumbersOfTheirHandles) {
  CFIndex live = CFTestingLiveObjectCount();
  PMPrintSession session = nullptr;
  ASSERT_EQ(noErr, PMCreateSession(&session));
  PMTicketRef settings = nullptr;
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &settings));
  ASSERT_EQ(noErr, PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, settings));
  ASSERT_EQ(noErr, PMTicketRelease(settings));  // the session keeps it alive

  CFTypeRef data = nullptr;
  ASSERT_EQ(noErr, PMSessionGetDataFromSession(session, CFSTR("PMPrintSettingsTicket"), &data));
  ASSERT_EQ(CFNumberGetTypeID(), CFGetTypeID(data));
  SInt32 handle = 0;
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(data), kCFNumberSInt32Type, &handle));
  PMTicketRef ticket = reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(handle));
  EXPECT_EQ(noErr, PMTicketSetCFString(ticket, CFSTR("c"), CFSTR("k"), CFSTR("v"), false));

  EXPECT_EQ(kPMNoDataForKey, PMSessionGetDataFromSession(session, CFSTR("PMPageFormatTicket"), &data));
  EXPECT_EQ(nullptr, data);
  PMPrinter printer = nullptr;
  EXPECT_EQ(kPMNoCurrentPrinter, PMSessionGetCurrentPrinter(session, &printer));

  ASSERT_EQ(noErr, PMSessionRelease(session));
  EXPECT_EQ(kPMInvalidTicket, PMTicketSetCFString(ticket, CFSTR("c"), CFSTR("k"), CFSTR("v"), false));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

TEST(SessionTest, DataEntriesReplaceAndRetain) {
  CFIndex live = CFTestingLiveObjectCount();
  PMPrintSession session = nullptr;
  ASSERT_EQ(noErr, PMCreateSession(&session));
  CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, "first", kCFStringEncodingUTF8);
  ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("key"), value));
  CFRelease(value);
  ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("key"), CFSTR("second")));
  CFTypeRef data = nullptr;
  ASSERT_EQ(noErr, PMSessionGetDataFromSession(session, CFSTR("key"), &data));
  EXPECT_TRUE(CFEqual(data, CFSTR("second")));
  ASSERT_EQ(noErr, PMSessionRelease(session));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

}  // namespace
