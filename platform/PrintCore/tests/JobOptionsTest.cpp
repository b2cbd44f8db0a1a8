// The job options a print-settings ticket becomes, read back with libcups.
#include <PrintCoreHost/PMHostSession.h>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

// Checks how the entries of a print ticket turn into one string of CUPS job options, and when that
// conversion has to refuse. A test fills a ticket, calls PMHostCreateJobOptions and usually hands
// the text to cupsParseOptions, so what counts is the value CUPS reads and not the exact quoting.
// Refusals are checked through the status, a null options string and the reason text. The fixture
// gives each test its own ticket and compares the number of live CF objects before and after, so
// strings a test creates or receives must be released before it ends.
const CFStringRef kClient = CFSTR("com.example.client");

using chroma_test::Text;

class JobOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The count is taken before the ticket exists. TearDown therefore releases the ticket first
    // and compares afterwards; in the other order the ticket itself would show up as a leak.
    live_ = CFTestingLiveObjectCount();
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket_));
  }
  void TearDown() override {
    EXPECT_EQ(noErr, PMTicketRelease(ticket_));
    EXPECT_EQ(live_, CFTestingLiveObjectCount());
  }
  // Stores count bytes under key, unlocked, so a second call with the same key replaces the entry.
  // Each byte becomes two hex digits in the options, which makes the value twice count characters
  // long. A failed ASSERT returns from this helper only; the calling test carries on.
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
  // The zero bytes show that the block is not treated as a C string, and 0xff that digits come out
  // in upper case: five bytes give the ten digits 3C003F00FF.
  const UInt8 block[] = {0x3C, 0x00, 0x3F, 0x00, 0xff};
  ASSERT_EQ(noErr, PMTicketSetBytes(ticket_, kClient, CFSTR("com.quon.print.PrintSettingsTicket.JTExtParamsOffice_0"),
                                    block, sizeof block, false));
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("title"), CFSTR("say \"hi\" \\ there"), false));
  PMRect rect = {0, 0, 842, 595};
  ASSERT_EQ(noErr, PMTicketSetPMRect(ticket_, kClient, CFSTR("rect"), &rect, false));

  CFStringRef options = nullptr;
  CFIndex size = 0;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, &size, nullptr));
  std::string text = Text(options);
  CFRelease(options);
  // The reported size is the length of the text without a terminating NUL.
  EXPECT_EQ(static_cast<size_t>(size), text.size());

  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(text.c_str(), 0, &parsed);
  // Five entries were stored but four options come back, because the rectangle is left out without
  // failing the call.
  EXPECT_EQ(4, count);
  // The kind of an entry shows in its option name: a number gets the suffix "..n.", bytes get
  // "..D.", and a string keeps its key unchanged.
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
  // The limit is odd and hex digits come in pairs, so the longest byte value that fits is one
  // digit below it: 32767 / 2 = 16383 bytes, or 32766 digits. One byte more gives 32768 digits and
  // is refused.
  SetBytes("fits", kPMJobOptionValueLimit / 2);  // 32766 digits
  CFStringRef options = nullptr;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, nullptr, nullptr));
  CFRelease(options);

  SetBytes("too_big", kPMJobOptionValueLimit / 2 + 1);  // 32768 digits
  CFStringRef why = nullptr;
  CFIndex size = 0;
  EXPECT_EQ(kPMJobOptionValueTooLong, PMHostCreateJobOptions(ticket_, &options, &size, &why));
  // The pointer still held the string released above, so null here proves that a refused call
  // clears the out parameter.
  EXPECT_EQ(nullptr, options);
  // The size is reported even on refusal and covers both entries: 32766 + 32768 = 65534 digits,
  // plus names and separators.
  EXPECT_GT(size, 65534);
  ASSERT_NE(nullptr, why);
  EXPECT_NE(std::string::npos, Text(why).find("too_big..D."));
  EXPECT_NE(std::string::npos, Text(why).find("32767"));
  CFRelease(why);
}

// Each value here stays below the limit for a single value, so only the sum of all options can
// cause the refusal.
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
  // Replaces the k_3 entry stored just before, so the total grows by 40 digits and not by a whole
  // new option.
  SetBytes("k_3", spare / 2 + 10);
  CFStringRef why = nullptr;
  EXPECT_EQ(kPMJobOptionsTooLong, PMHostCreateJobOptions(ticket_, &options, &size, &why));
  EXPECT_GT(size, kPMJobOptionsLimit);
  EXPECT_EQ(nullptr, options);
  ASSERT_NE(nullptr, why);
  EXPECT_NE(std::string::npos, Text(why).find("reach a CUPS filter"));
  CFRelease(why);
}

}  // namespace

namespace {

// Options text of the ticket, parsed back with libcups: name -> value.
std::vector<std::pair<std::string, std::string>> ParsedOptions(PMTicketRef ticket) {
  CFStringRef options = nullptr;
  CFStringRef why = nullptr;
  std::vector<std::pair<std::string, std::string>> out;
  OSStatus status = PMHostCreateJobOptions(ticket, &options, nullptr, &why);
  // EXPECT is used because ASSERT cannot return from a function with a result. After a failure the
  // caller gets an empty list and its own comparison fails as well.
  EXPECT_EQ(noErr, status) << (why ? Text(why) : "");
  if (why) CFRelease(why);
  if (!options) return out;
  std::string text = Text(options);
  CFRelease(options);
  cups_option_t *parsed = nullptr;
  int count = cupsParseOptions(text.c_str(), 0, &parsed);
  // Names and values are copied into the list, since cupsFreeOptions frees the strings parsed
  // points to.
  for (int i = 0; i < count; ++i) out.emplace_back(parsed[i].name, parsed[i].value);
  cupsFreeOptions(count, parsed);
  // Sorting makes the result independent of the order in which the ticket or libcups keeps the
  // options; callers compare it with a list sorted the same way.
  std::sort(out.begin(), out.end());
  return out;
}

// Passes the length explicitly, so a NUL inside the text becomes part of the string instead of
// ending it. The caller releases the result.
CFStringRef Make(const std::string &utf8) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

// Every string value comes back from cupsParseOptions as it was, and the
// entry around it stays one option.
TEST_F(JobOptionsTest, StringValuesSurviveCupsParsing) {
  // The values hold characters that mean something to the option parser: blanks end a value,
  // quotes and braces group, and a backslash escapes. A trailing backslash left as it is would
  // escape the closing quote and swallow the next option.
  struct Case {
    const char *name;
    std::string value;
  } cases[] = {
      {"blank", "Office Laser"},
      {"tab_and_line_ends", "a\tb\nc\rd"},
      {"form_feed", "x\fy"},
      {"vertical_tab", "x\vy"},
      {"double_quotes", "say \"hi\""},
      {"single_quote", "it's"},
      {"leading_quote", "\"quoted\" tail"},
      {"backslashes", "C:\\path\\ \\\\"},
      {"trailing_backslash", "end\\"},
      {"braces", "{a=1 b=2}"},
      {"commas", "a,\"b c\",d"},
      {"empty", ""},
      {"non_ascii", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
      {"equals", "a=b c=d"},
  };
  for (const Case &c : cases) {
    CFStringRef value = Make(c.value);
    // Neighbours on both sides reveal a value that ends too early or runs on, since either would
    // change the list of three options. The same keys are written in each round, so the ticket
    // keeps three entries throughout.
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("before"), CFSTR("1"), false));
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("value"), value, false));
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("after"), CFSTR("2"), false));
    CFRelease(value);
    std::vector<std::pair<std::string, std::string>> expected = {{"after", "2"}, {"before", "1"}, {"value", c.value}};
    EXPECT_EQ(expected, ParsedOptions(ticket_)) << c.name;
  }
}

// Names that cupsParseOptions reads as themselves pass; names it would split
// into other options are refused with a reason, never handed on.
TEST_F(JobOptionsTest, OptionNamesCupsCannotCarryAreRefused) {
  // Entries marked carried must come back under exactly the same name; the others must make the
  // whole call fail.
  struct Case {
    const char *name;
    std::string key;
    bool carried;
  } cases[] = {
      {"dots_and_underscores", "com.quon.print.PrintSettingsTicket.JTExtParamsOffice_Laser", true},
      {"non_ascii", "com.quon.print.PrintSettingsTicket.JTExtParamsB\xC3\xBCro", true},
      {"quotes_and_backslash", "it's\"a\\name", true},
      {"leading_brace", "{name", true},
      {"blank", "com.quon.print.PrintSettingsTicket.JTExtParamsOffice Laser", false},
      {"tab", "a\tb", false},
      {"form_feed", "a\fb", false},
      {"equals", "a=b", false},
      {"empty", "", false},
  };
  for (const Case &c : cases) {
    // Each case needs its own ticket. A refused name would stay in a shared one and make the cases
    // after it fail too.
    PMTicketRef ticket = nullptr;
    ASSERT_EQ(noErr, PMTicketCreate(kCFAllocatorDefault, kPMPrintSettingsTicketType, &ticket));
    CFStringRef key = Make(c.key);
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket, kClient, CFSTR("first"), CFSTR("1"), false));
    ASSERT_EQ(noErr, PMTicketSetCFString(ticket, kClient, key, CFSTR("3"), false));
    CFRelease(key);
    if (c.carried) {
      std::vector<std::pair<std::string, std::string>> expected = {{c.key, "3"}, {"first", "1"}};
      // The place of the key varies: "{name" sorts after "first", while the names starting with
      // "com." sort before it.
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(expected, ParsedOptions(ticket)) << c.name;
    } else {
      CFStringRef options = nullptr, why = nullptr;
      EXPECT_EQ(kPMJobOptionUnrepresentable, PMHostCreateJobOptions(ticket, &options, nullptr, &why)) << c.name;
      EXPECT_EQ(nullptr, options) << c.name;
      ASSERT_NE(nullptr, why) << c.name;
      // The whole message is compared, with the key inserted as it is, even when it holds a tab or
      // is empty.
      EXPECT_EQ("job option \"" + c.key + "\" cannot reach a CUPS filter intact: its name is empty or holds a "
                "blank or \"=\" (which end a name in CUPS job options), or it holds a NUL byte",
                Text(why))
          << c.name;
      CFRelease(why);
    }
    PMTicketRelease(ticket);
  }
}

// A NUL byte would cut the options argument short: refused.
TEST_F(JobOptionsTest, NulInAValueIsRefused) {
  // The length 3 is needed because a std::string built from the bare literal would stop at the NUL
  // and hold only "a".
  CFStringRef value = Make(std::string("a\0b", 3));
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("title"), value, false));
  CFRelease(value);
  CFStringRef options = nullptr, why = nullptr;
  EXPECT_EQ(kPMJobOptionUnrepresentable, PMHostCreateJobOptions(ticket_, &options, nullptr, &why));
  EXPECT_EQ(nullptr, options);
  ASSERT_NE(nullptr, why);
  EXPECT_NE(std::string::npos, Text(why).find("\"title\""));
  CFRelease(why);
}

// The scheduler writes a backslash before every blank and quote of a value,
// so a value of blanks takes twice its size in the filter's argument.
TEST_F(JobOptionsTest, TotalLimitCountsTheSchedulersEscapes) {
  // Exactly as many blanks as one value may hold, so neither entry can fail on its own length.
  CFStringRef blanks = Make(std::string(kPMJobOptionValueLimit, ' '));
  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("a"), blanks, false));
  CFStringRef options = nullptr;
  CFIndex size = 0;
  ASSERT_EQ(noErr, PMHostCreateJobOptions(ticket_, &options, &size, nullptr));
  CFRelease(options);
  // Two characters for "a=", two quotes and 32767 blanks make 32771. The value limit thus counts
  // the value itself, without quotes or later escapes.
  EXPECT_EQ(2 + 1 + kPMJobOptionValueLimit + 1, size);  // a="   "

  ASSERT_EQ(noErr, PMTicketSetCFString(ticket_, kClient, CFSTR("b"), blanks, false));
  CFRelease(blanks);
  CFStringRef why = nullptr;
  EXPECT_EQ(kPMJobOptionsTooLong, PMHostCreateJobOptions(ticket_, &options, &size, &why));
  EXPECT_EQ(nullptr, options);
  // The size handed back is that of the quoted text, here 2 x 32771 + 1 = 65543, while the refusal
  // rests on the larger escaped length given in the reason.
  EXPECT_LT(size, kPMJobOptionsLimit);  // the quoted text alone would fit
  ASSERT_NE(nullptr, why);
  // Escaped: a=\ \ ... b=\ \ ..., 2 + 2 x 32767 bytes each, one blank between.
  EXPECT_NE(std::string::npos, Text(why).find("take 131073 bytes;")) << Text(why);
  CFRelease(why);
}

}  // namespace
