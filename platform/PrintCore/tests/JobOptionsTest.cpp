// The job options a print-settings ticket becomes, read back with libcups.
#include <PrintCoreHost/PMHostSession.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/LiveObjects.h"

namespace {

const CFStringRef kClient = CFSTR("com.example.client");

std::string Utf8(CFStringRef s) {
  char buffer[200000];
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<unconvertible>";
}

class JobOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = CFTestingLiveObjectCount();
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket_));
  }
  void TearDown() override {
    EXPECT_EQ(noErr, PMTicketRelease(ticket_));
    EXPECT_EQ(live_, CFTestingLiveObjectCount());
  }
  void SetBytes(const char *key, size_t count) {
    std::vector<UInt8> bytes(count, 0xAB);
    CFStringRef k = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8);
    ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, k, bytes.data(), static_cast<UInt32>(count), false));
    CFRelease(k);
  }
  CFIndex live_ = 0;
  PMTicketRef ticket_ = nullptr;
};

TEST_F(JobOptionsTest, EntriesBecomeOptionsThatCupsReadsBack) {
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("com.quon.print.PrintSettingsTicket.JTExtParams"),
                                       CFSTR("com.quon.print.PrintSettingsTicket.JTExtParamsOffice"), false));
  ASSERT_EQ(noErr, PMTicketSetSInt32(ticket_, kClient,
                                     CFSTR("com.quon.print.PrintSettingsTicket.JTExtParamsOfficeBlockCount"), 2,
                                     false));
  const UInt8 block[] = {0x3C, 0x00, 0x3F, 0x00, 0xff};
  ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("com.quon.print.PrintSettingsTicket.JTExtParamsOffice_0"),
                                    block, sizeof block, false));
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("title"), CFSTR("say \"hi\" \\ there"), false));
  PMRect rect = {0, 0, 842, 595};
  ASSERT_EQ(noErr, PMTicketSetPMRect(ticket_, kClient, CFSTR("rect"), &rect, false));

  CFStringRef options = nullptr;
  CFIndex size = 0;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, &size, nullptr));
  std::string text = Utf8(options);
  CFRelease(options);
  EXPECT_EQ(static_cast<size_t>(size), text.size());

  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(text.c_str(), 0, &parsed);
  EXPECT_EQ(4, count);
  struct Case {
    const char *name;
    const char *value;
  } cases[] = {
      {"com.quon.print.PrintSettingsTicket.JTExtParams", "com.quon.print.PrintSettingsTicket.JTExtParamsOffice"},
      {"com.quon.print.PrintSettingsTicket.JTExtParamsOfficeBlockCount..n.", "2"},
      {"com.quon.print.PrintSettingsTicket.JTExtParamsOffice_0..D.", "3C003F00FF"},
      {"title", "say \"hi\" \\ there"},
  };
  for (const Case &c : cases) {
    const char *value = cupsGetOption(c.name, count, parsed);
    ASSERT_NE(nullptr, value) << c.name;
    EXPECT_STREQ(c.value, value) << c.name;
  }
  EXPECT_EQ(nullptr, cupsGetOption("rect", count, parsed));
  cupsFreeOptions(count, parsed);
}

TEST_F(JobOptionsTest, ValueLimitIsOneCupsOptionValue) {
  SetBytes("fits", kPMJobOptionValueLimit / 2);  // 32766 digits
  CFStringRef options = nullptr;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, nullptr, nullptr));
  CFRelease(options);

  SetBytes("too_big", kPMJobOptionValueLimit / 2 + 1);  // 32768 digits
  CFStringRef why = nullptr;
  CFIndex size = 0;
  EXPECT_EQ(kPMJobOptionValueTooLong, PMHostCreateJobOptions(ticket_, &options, &size, &why));
  EXPECT_EQ(nullptr, options);
  EXPECT_GT(size, 65534);
  ASSERT_NE(nullptr, why);
  EXPECT_NE(std::string::npos, Utf8(why).find("too_big..D."));
  EXPECT_NE(std::string::npos, Utf8(why).find("32767"));
  CFRelease(why);
}

TEST_F(JobOptionsTest, TotalLimitLeavesRoomForTheScheduler) {
  // Blocks of 16000 bytes as the pane stores them: 32000 digits per option.
  char key[64];
  for (int i = 0; i < 3; ++i) {
    snprintf(key, sizeof key, "k_%d", i);
    SetBytes(key, 16000);
  }
  CFStringRef options = nullptr;
  CFIndex size = 0;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, &size, nullptr));
  CFRelease(options);
  EXPECT_LT(size, kPMJobOptionsLimit);

  // Grow the last entry until the options no longer fit.
  size_t spare = static_cast<size_t>(kPMJobOptionsLimit - size);
  SetBytes("k_3", spare / 2 - 10);
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, &size, nullptr));
  CFRelease(options);
  EXPECT_LE(size, kPMJobOptionsLimit);
  SetBytes("k_3", spare / 2 + 10);
  CFStringRef why = nullptr;
  EXPECT_EQ(kPMJobOptionsTooLong, PMHostCreateJobOptions(ticket_, &options, &size, &why));
  EXPECT_GT(size, kPMJobOptionsLimit);
  EXPECT_EQ(nullptr, options);
  ASSERT_NE(nullptr, why);
  EXPECT_NE(std::string::npos, Utf8(why).find("reach a CUPS filter"));
  CFRelease(why);
}

}  // namespace
