// Contract tests of print tickets.
#include <PrintCore/PMDefinitions.h>
#include <PrintCore/PMTicket.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/LiveObjects.h"

namespace {

// Exercises print tickets through their C interface: handle validity, typed entries stored under a
// client and a key, locking, replacement and nested tickets. Each fixture case works on a fresh
// print-settings ticket made in SetUp. TearDown releases it and compares the live-object count
// with the one taken beforehand, so a leaked or over-released object fails the case that caused
// it. The last test runs without the fixture because it destroys its own ticket.
const CFStringRef kClient = CFSTR("com.example.client");

// A case must leave ticket_ with exactly one reference and release whatever else it creates, or
// the checks in TearDown fail.
class TicketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counted before the ticket exists; counted afterwards, a correct release would leave TearDown
    // one object short.
    live_ = CFTestingLiveObjectCount();
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket_));
  }
  void TearDown() override {
    EXPECT_EQ(noErr, PMTicketRelease(ticket_));
    EXPECT_EQ(live_, CFTestingLiveObjectCount());
  }
  CFIndex live_ = 0;
  PMTicketRef ticket_ = nullptr;
};

TEST_F(TicketTest, HandleSurvivesRoundTripThroughSInt32) {
  intptr_t raw = reinterpret_cast<intptr_t>(ticket_);
  // The handle has to lie in 1..INT32_MAX so that narrowing to 32 bits and widening again loses
  // nothing. A heap address above that range would stop the test here, before the cast.
  ASSERT_GT(raw, 0);
  ASSERT_LE(raw, INT32_MAX);
  SInt32 handle = static_cast<SInt32>(raw);
  PMTicketRef back = reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(handle));
  EXPECT_EQ(noErr, PMTicketSetSInt32(back, kClient, CFSTR("k"), 7, false));
  SInt32 value = 0;
  // The write went through the rebuilt handle and the read uses the original, so getting 7 shows
  // that both name the same ticket.
  EXPECT_EQ(noErr, PMTicketGetSInt32(ticket_, 0, 0, CFSTR("k"), &value));
  EXPECT_EQ(7, value);
}

TEST_F(TicketTest, StaleAndUnknownHandlesAreRefused) {
  PMTicketRef other = nullptr;
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPageFormatTicketType, &other));
  // This drops the only reference, but the variable keeps its old value, which makes it the stale
  // handle for the next two calls. Null and -5 then stand for values that were never valid
  // handles.
  ASSERT_EQ(noErr, PMTicketRelease(other));
  CFStringRef s = nullptr;
  EXPECT_EQ(kPMInvalidTicket, PMTicketGetCFString(other, 0, 0, CFSTR("k"), &s));
  EXPECT_EQ(kPMInvalidTicket, PMTicketSetCFString(other, kClient, CFSTR("k"), CFSTR("v"), false));
  EXPECT_EQ(kPMInvalidTicket, PMTicketSetSInt32(nullptr, kClient, CFSTR("k"), 1, false));
  EXPECT_EQ(kPMInvalidTicket, PMTicketRelease(reinterpret_cast<PMTicketRef>(static_cast<intptr_t>(-5))));
}

TEST_F(TicketTest, EntriesOfEveryKindReadBack) {
  EXPECT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("s"), CFSTR("Sales & Marketing"), false));
  SInt32 seven = 7;
  CFNumberRef n = CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &seven);
  EXPECT_EQ(noErr, PMTicketSetCFNumber(ticket_, kClient, CFSTR("n"), n, false));
  // The test gives up its reference before reading back, so the entry must keep the number alive
  // by itself.
  CFRelease(n);
  // The embedded zeros catch code that treats the data as a C string: it would stop after one byte
  // instead of four.
  const UInt8 bytes[] = {0x3C, 0x00, 0x00, 0xFF};
  EXPECT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("b"), bytes, sizeof bytes, false));
  PMRect rect = {-18, -18, 824, 577};
  EXPECT_EQ(noErr, PMTicketSetPMRect(ticket_, kClient, CFSTR("r"), &rect, false));

  CFStringRef s = nullptr;
  ASSERT_EQ(noErr, PMTicketGetCFString(ticket_, 0, 0, CFSTR("s"), &s));
  EXPECT_TRUE(CFEqual(s, CFSTR("Sales & Marketing")));
  CFNumberRef got = nullptr;
  ASSERT_EQ(noErr, PMTicketGetCFNumber(ticket_, 0, 0, CFSTR("n"), &got));
  SInt32 v = 0;
  EXPECT_TRUE(CFNumberGetValue(got, kCFNumberSInt32Type, &v));
  EXPECT_EQ(7, v);
  UInt32 size = 0;
  // A null buffer asks only for the size. The second call passes that size back in as the capacity
  // of the buffer.
  ASSERT_EQ(noErr, PMTicketGetBytes(ticket_, 0, 0, CFSTR("b"), nullptr, &size));
  ASSERT_EQ(4u, size);
  std::vector<UInt8> buffer(size);
  ASSERT_EQ(noErr, PMTicketGetBytes(ticket_, 0, 0, CFSTR("b"), buffer.data(), &size));
  EXPECT_EQ(std::vector<UInt8>(bytes, bytes + 4), buffer);
  PMRect back = {};
  ASSERT_EQ(noErr, PMTicketGetPMRect(ticket_, 0, 0, CFSTR("r"), &back));
  EXPECT_EQ(-18, back.top);
  EXPECT_EQ(577, back.right);
  CFStringRef client = nullptr;
  ASSERT_EQ(noErr, PMTicketGetClientID(ticket_, CFSTR("b"), &client));
  EXPECT_TRUE(CFEqual(client, kClient));
}

TEST_F(TicketTest, SmallBufferForBytesIsRefused) {
  const UInt8 bytes[] = {1, 2, 3};
  ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("b"), bytes, 3, false));
  UInt8 small[2] = {9, 9};
  UInt32 size = 2;
  // Three bytes are stored and the capacity is two; the call fails outright instead of truncating,
  // and the 9 shows that nothing was copied.
  EXPECT_EQ(kPMInvalidParameter, PMTicketGetBytes(ticket_, 0, 0, CFSTR("b"), small, &size));
  EXPECT_EQ(9, small[0]);
}

TEST_F(TicketTest, MissingAndMistypedEntries) {
  // Starts non-null so that the check below proves a failed lookup clears the result.
  CFStringRef s = CFSTR("untouched");
  EXPECT_EQ(kPMKeyNotFound, PMTicketGetCFString(ticket_, 0, 0, CFSTR("absent"), &s));
  EXPECT_EQ(nullptr, s);
  PMRect r = {1, 2, 3, 4};
  EXPECT_EQ(kPMKeyNotFound, PMTicketGetPMRect(ticket_, 0, 0, CFSTR("absent"), &r));
  EXPECT_EQ(-9589, kPMKeyNotFound);
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("s"), CFSTR("x"), false));
  CFNumberRef n = nullptr;
  // The key exists but holds a string, so the status differs from that of an absent key.
  EXPECT_EQ(kPMWrongType, PMTicketGetCFNumber(ticket_, 0, 0, CFSTR("s"), &n));
  UInt32 size = 0;
  EXPECT_EQ(kPMKeyNotFound, PMTicketGetBytes(ticket_, 0, 0, CFSTR("absent"), nullptr, &size));
}

TEST_F(TicketTest, LockedEntryRefusesWritesUntilUnlocked) {
  // The final true locks the entry as it is written.
  ASSERT_EQ(noErr, PMTicketSetSInt32(ticket_, kClient, CFSTR("copies"), 1, true));
  EXPECT_EQ(-9586, PMTicketSetSInt32(ticket_, kClient, CFSTR("copies"), 2, false));
  // The lock also holds against a different client and a different value type.
  EXPECT_EQ(kPMItemIsLocked, PMTicketSetCFString(ticket_, CFSTR("other"), CFSTR("copies"), CFSTR("x"), false));
  SInt32 v = 0;
  ASSERT_EQ(noErr, PMTicketGetSInt32(ticket_, 0, 0, CFSTR("copies"), &v));
  EXPECT_EQ(1, v);
  EXPECT_EQ(kPMKeyNotFound, PMTicketUnlockItem(ticket_, kClient, CFSTR("absent")));
  ASSERT_EQ(noErr, PMTicketUnlockItem(ticket_, kClient, CFSTR("copies")));
  EXPECT_EQ(noErr, PMTicketSetSInt32(ticket_, kClient, CFSTR("copies"), 2, false));
  ASSERT_EQ(noErr, PMTicketGetSInt32(ticket_, 0, 0, CFSTR("copies"), &v));
  EXPECT_EQ(2, v);
}

TEST_F(TicketTest, ReplacingAnEntryKeepsItsPlaceAndReleasesTheOldValue) {
  const UInt8 big[3] = {1, 2, 3};
  const UInt8 small[1] = {4};
  ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("b"), big, 3, false));
  // The baseline already includes the first value, so swapping three bytes for one must free the
  // old data for the count to stay level.
  CFIndex live = CFTestingLiveObjectCount();
  ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("b"), small, 1, false));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
  UInt32 size = 0;
  ASSERT_EQ(noErr, PMTicketGetBytes(ticket_, 0, 0, CFSTR("b"), nullptr, &size));
  EXPECT_EQ(1u, size);
}

TEST_F(TicketTest, SubTicketsByTypeAndIndex) {
  PMTicketRef paper = nullptr;
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPaperInfoTicketType, &paper));
  ASSERT_EQ(noErr, PMTicketSetTicket(ticket_, paper, 0));
  ASSERT_EQ(noErr, PMTicketRelease(paper));  // the parent holds it now

  PMTicketRef got = nullptr;
  // The lookup returns the same handle without adding a reference: the test never releases it, and
  // an extra one would upset the count in TearDown.
  ASSERT_EQ(noErr, PMTicketGetTicket(ticket_, CFSTR("com.apple.print.PaperInfoTicket"), 0, &got));
  EXPECT_EQ(paper, got);
  EXPECT_EQ(noErr, PMTicketSetCFString(got, kClient, CFSTR("name"), CFSTR("A4"), false));
  // Index 1 is past the single sub-ticket at 0. The variable still holds the earlier result, so
  // the null check shows it is reset.
  EXPECT_EQ(kPMKeyNotFound, PMTicketGetTicket(ticket_, CFSTR("com.apple.print.PaperInfoTicket"), 1, &got));
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(kPMKeyNotFound, PMTicketGetTicket(ticket_, CFSTR("no.such.Ticket"), 0, &got));
}

}  // namespace

namespace {

// References go from 1 to 2 and back to 1, where a write still works, then to 0, where the same
// handle is refused.
TEST(TicketObjectTest, PMRetainAndPMReleaseCountTickets) {
  CFIndex live = CFTestingLiveObjectCount();
  PMTicketRef ticket = nullptr;
  ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket));
  EXPECT_EQ(noErr, PMRetain(ticket));
  EXPECT_EQ(noErr, PMRelease(ticket));
  EXPECT_EQ(noErr, PMTicketSetSInt32(ticket, CFSTR("c"), CFSTR("k"), 1, false));  // still alive
  EXPECT_EQ(noErr, PMRelease(ticket));
  EXPECT_EQ(kPMInvalidTicket, PMTicketSetSInt32(ticket, CFSTR("c"), CFSTR("k"), 1, false));
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

}  // namespace
