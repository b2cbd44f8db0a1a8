// Helpers of the string contract tests: making strings from UTF-16 and
// UTF-8 literals, reading them back, and a fixture that checks that a test
// leaves no CF object alive.
#ifndef CHROMA_CF_TESTS_STRINGTESTSUPPORT_H
#define CHROMA_CF_TESTS_STRINGTESTSUPPORT_H

#include <CoreFoundation/CFString.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace cftest {

inline CFStringRef MakeU16(const std::u16string &text) {
  std::vector<UniChar> units(text.begin(), text.end());
  return CFStringCreateWithCharacters(kCFAllocatorDefault, units.data(), static_cast<CFIndex>(units.size()));
}

inline CFStringRef MakeUTF8(const std::string &text) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(text.data()),
                                 static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
}

inline std::u16string Units(CFStringRef s) {
  std::vector<UniChar> units(static_cast<size_t>(CFStringGetLength(s)));
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), units.data());
  return std::u16string(units.begin(), units.end());
}

using chroma_test::Text;

// Readable form of UTF-16 units for failure messages.
inline std::string Hex(const std::u16string &units) {
  std::string out;
  char buf[8];
  for (char16_t u : units) {
    snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

inline std::string Hex(const std::vector<UInt8> &bytes) {
  std::string out;
  char buf[4];
  for (UInt8 b : bytes) {
    snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  return out;
}

// Fails the test when it ends with more or fewer live CF objects than it
// began with.
class LiveObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = CFTestingLiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(CFTestingLiveObjectCount(), before_) << "CF objects leaked or over-released"; }

 private:
  CFIndex before_ = 0;
};

}  // namespace cftest

#endif
