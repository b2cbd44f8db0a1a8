// Contract tests of print sessions as the host sets them up.
#include <PrintCoreHost/PMHostSession.h>

#include <gtest/gtest.h>

#include "testing/LiveObjects.h"

namespace {

// Follows tickets and plain data through a print session. A ticket is filed under a name and read
// back as a CFNumber holding its handle, which converts back into a PMTicketRef. The session holds
// its own reference, so a ticket lives on after the test releases it and dies when the session is
// released or another ticket takes its name. A dead ticket is recognised by kPMInvalidTicket, and
// live object counts at the end of each test catch references left over.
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
  // Widening through intptr_t turns the 32-bit number into a pointer-sized handle. It is looked up
  // in a table and never dereferenced, which is why it can still be passed in after the ticket is
  // gone.
  PMTicketRef ticket = reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(handle));
  EXPECT_EQ(noErr, PMTicketSetCFString(ticket, CFSTR("c"), CFSTR("k"), CFSTR("v"), false));

  EXPECT_EQ(kPMNoDataForKey, PMSessionGetDataFromSession(session, CFSTR("PMPageFormatTicket"), &data));
  // A missing key also clears data, which held the settings number until now.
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
  // After the release below, the session is the only owner of this string. Storing the second
  // value must drop it, or the final count would be one too high.
  ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("key"), value));
  CFRelease(value);
  ASSERT_EQ(noErr, PMSessionSetDataInSession(session, CFSTR("key"), CFSTR("second")));
  CFTypeRef data = nullptr;
  ASSERT_EQ(noErr, PMSessionGetDataFromSession(session, CFSTR("key"), &data));
  EXPECT_TRUE(CFEqual(data, CFSTR("second")));
  ASSERT_EQ(noErr, PMSessionRelease(session));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// A ticket filed again under the same name replaces the earlier one, which
// the session then lets go of; the one filed last stays alive.
TEST(SessionTest, ReplacedTicketIsLetGo) {
  CFIndex live = CFTestingLiveObjectCount();
  PMPrintSession session = nullptr;
  ASSERT_EQ(noErr, PMCreateSession(&session));
  PMTicketRef first = nullptr, second = nullptr, format = nullptr;
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &first));
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &second));
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &format));
  ASSERT_EQ(noErr, PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, first));
  // Filed under another name between the two settings tickets, to show that a replacement affects
  // only the entry with the same name.
  ASSERT_EQ(noErr, PMHostSessionSetTicket(session, kPDE_PMPageFormatRef, format));
  ASSERT_EQ(noErr, PMHostSessionSetTicket(session, kPDE_PMPrintSettingsRef, second));
  // Still succeeds although the session has dropped this ticket, because the test's own reference
  // kept it alive. This release is the last one and makes the handle stale.
  ASSERT_EQ(noErr, PMTicketRelease(first));
  ASSERT_EQ(noErr, PMTicketRelease(second));
  ASSERT_EQ(noErr, PMTicketRelease(format));

  CFStringRef type = nullptr;
  EXPECT_EQ(kPMInvalidTicket, PMTicketGetType(first, &type));  // let go at the replacement
  EXPECT_EQ(noErr, PMTicketGetType(second, &type));
  EXPECT_EQ(noErr, PMTicketGetType(format, &type));
  CFTypeRef data = nullptr;
  ASSERT_EQ(noErr, PMSessionGetDataFromSession(session, kPDE_PMPrintSettingsRef, &data));
  SInt32 handle = 0;
  ASSERT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(data), kCFNumberSInt32Type, &handle));
  // The handle itself is compared, so the entry must name the second ticket and not just some
  // valid one.
  EXPECT_EQ(second, reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(handle)));

  ASSERT_EQ(noErr, PMSessionRelease(session));
  // Both tickets had only the session as owner by now, so releasing it ends them together.
  EXPECT_EQ(kPMInvalidTicket, PMTicketGetType(second, &type));
  EXPECT_EQ(kPMInvalidTicket, PMTicketGetType(format, &type));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

}  // namespace
