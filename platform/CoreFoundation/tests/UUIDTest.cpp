// Contract tests of CFUUID: random, from text, from bytes, constant UUIDs and
// the upper-case text form.
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFUUID.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

class UUIDTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(before_, CFTestingLiveObjectCount()) << "objects leaked"; }
  CFIndex before_ = 0;
};

using chroma_test::Text;

std::string StringOf(CFUUIDRef u) {
  CFStringRef s = CFUUIDCreateString(kCFAllocatorDefault, u);
  std::string text = Text(s);
  if (s) CFRelease(s);
  return text;
}

CFUUIDRef FromText(const char *text) {
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
  CFUUIDRef u = CFUUIDCreateFromString(kCFAllocatorDefault, s);
  CFRelease(s);
  return u;
}

TEST_F(UUIDTest, RandomUUIDsAreVersionFourAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    CFUUIDRef u = CFUUIDCreate(kCFAllocatorDefault);
    std::string text = StringOf(u);
    ASSERT_EQ(36u, text.size()) << text;
    for (size_t p = 0; p < text.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23)
        EXPECT_EQ('-', text[p]) << text;
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[p])) && !std::islower(text[p])) << text;
    }
    CFUUIDBytes b = CFUUIDGetUUIDBytes(u);
    EXPECT_EQ(0x40, b.byte6 & 0xf0) << "version 4: " << text;
    EXPECT_EQ(0x80, b.byte8 & 0xc0) << "RFC variant: " << text;
    seen.insert(text);
    CFRelease(u);
  }
  EXPECT_EQ(50u, seen.size());
}

TEST_F(UUIDTest, TextFormsParseOrAreRefused) {
  struct Case {
    const char *text;
    const char *expected;  // null: refused
  };
  const Case cases[] = {
      {"68753A44-4D6F-1226-9C60-0050E4C00067", "68753A44-4D6F-1226-9C60-0050E4C00067"},
      {"68753a44-4d6f-1226-9c60-0050e4c00067", "68753A44-4D6F-1226-9C60-0050E4C00067"},
      {"{00000000-0000-0000-C000-000000000046}", "00000000-0000-0000-C000-000000000046"},
      {"68753A44-4D6F-1226-9C60-0050E4C0006", nullptr},
      {"68753A44-4D6F-1226-9C60-0050E4C000671", nullptr},
      {"68753A44+4D6F-1226-9C60-0050E4C00067", nullptr},
      {"68753A44-4D6F-1226-9C60-0050E4C0006G", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    CFUUIDRef u = FromText(c.text);
    if (!c.expected) {
      EXPECT_EQ(nullptr, u) << c.text;
      if (u) CFRelease(u);
      continue;
    }
    ASSERT_NE(nullptr, u) << c.text;
    EXPECT_EQ(c.expected, StringOf(u)) << c.text;
    CFRelease(u);
  }
  EXPECT_EQ(nullptr, CFUUIDCreateFromString(kCFAllocatorDefault, nullptr));
}

TEST_F(UUIDTest, BytesRoundTripAndEquality) {
  // The byte order is the order of the text form.
  CFUUIDRef a = CFUUIDCreateWithBytes(kCFAllocatorDefault, 0x68, 0x75, 0x3A, 0x44, 0x4D, 0x6F, 0x12, 0x26, 0x9C,
                                      0x60, 0x00, 0x50, 0xE4, 0xC0, 0x00, 0x67);
  EXPECT_EQ("68753A44-4D6F-1226-9C60-0050E4C00067", StringOf(a));
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(a);
  EXPECT_EQ(0x68, bytes.byte0);
  EXPECT_EQ(0x67, bytes.byte15);
  CFUUIDRef b = CFUUIDCreateFromUUIDBytes(kCFAllocatorDefault, bytes);
  CFUUIDRef c = FromText("68753A44-4D6F-1226-9C60-0050E4C00067");
  CFUUIDRef other = FromText("68753A44-4D6F-1226-9C60-0050E4C00068");
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_TRUE(CFEqual(a, c));
  EXPECT_EQ(CFHash(a), CFHash(c));
  EXPECT_FALSE(CFEqual(a, other));
  EXPECT_EQ(CFUUIDGetTypeID(), CFGetTypeID(a));
  CFStringRef d = CFCopyDescription(a);
  EXPECT_NE(std::string::npos, Text(d).find("<CFUUID 0x")) << Text(d);
  EXPECT_NE(std::string::npos, Text(d).find("> 68753A44-4D6F-1226-9C60-0050E4C00067")) << Text(d);
  CFRelease(d);
  for (CFTypeRef cf : {(CFTypeRef)a, (CFTypeRef)b, (CFTypeRef)c, (CFTypeRef)other}) CFRelease(cf);
}

TEST_F(UUIDTest, ConstantUUIDsAreSharedAndImmortal) {
  // The IUnknown identifier a plug-in's interface query compares with.
  CFUUIDRef first = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  CFUUIDRef again = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
  CFUUIDRef different = CFUUIDGetConstantUUIDWithBytes(nullptr, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, different);
  CFRelease(first);  // a caller that releases it by mistake does no harm
  CFRelease(first);
  EXPECT_EQ("00000000-0000-0000-C000-000000000046", StringOf(again));
  CFUUIDRef parsed = FromText("00000000-0000-0000-C000-000000000046");
  EXPECT_TRUE(CFEqual(parsed, first));
  EXPECT_NE(parsed, first);
  CFRelease(parsed);
}

}  // namespace
