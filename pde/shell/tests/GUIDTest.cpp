// GUID maker: the UUID text form, fresh on every call.
#include "GUID.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "testing/LiveObjects.h"
#include "support/CFText.h"

namespace {

using chroma_test::Text;

// The live-object count taken before the call has to come back after CFRelease, so the caller owns
// one reference and nothing else stays behind.
TEST(CreateGUIDString, UpperCaseHexGroupsOf8_4_4_4_12) {
  CFIndex live = CFTestingLiveObjectCount();
  CFStringRef guid = CreateGUIDString();
  ASSERT_NE(guid, nullptr);
  std::string text = Text(guid);
  CFRelease(guid);

  // Stops the test before text[14] could run past a short string: 8 + 4 + 4 + 4 + 12 = 32 digits
  // plus 4 hyphens make 36.
  ASSERT_EQ(text.size(), 36u) << text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(text[i], '-') << text;
    else
      EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'A' && text[i] <= 'F')) << text;
  }
  // A random (version 4) UUID carries its version in the third group.
  EXPECT_EQ(text[14], '4') << text;
  EXPECT_EQ(CFTestingLiveObjectCount(), live);
}

// The set keeps copies of the texts, so each string can be released at once; a single repeat would
// leave 199 entries.
TEST(CreateGUIDString, DifferentOnEveryCall) {
  CFIndex live = CFTestingLiveObjectCount();
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    CFStringRef guid = CreateGUIDString();
    ASSERT_NE(guid, nullptr);
    seen.insert(Text(guid));
    CFRelease(guid);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(CFTestingLiveObjectCount(), live);
}

}  // namespace
