// Contract of the control model: enabled and visible state, foreign refs.
#include <CoreFoundation/CoreFoundation.h>
#include <HIToolbox/Controls.h>
#include <gtest/gtest.h>

#include "testing/ControlsTesting.h"
#include "testing/LiveObjects.h"

TEST(Controls, EnableDisableAndVisibility) {
  CFIndex live = CFTestingLiveObjectCount();
  ControlRef button = HITestingCreateControl();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(CFGetTypeID(button), HIControlGetTypeID());
  EXPECT_TRUE(IsControlEnabled(button));
  EXPECT_TRUE(IsControlVisible(button));
  EXPECT_EQ(DisableControl(button), noErr);
  EXPECT_FALSE(IsControlEnabled(button));
  EXPECT_EQ(DisableControl(button), noErr);
  EXPECT_FALSE(IsControlEnabled(button));
  EXPECT_EQ(EnableControl(button), noErr);
  EXPECT_TRUE(IsControlEnabled(button));
  HideControl(button);
  EXPECT_FALSE(IsControlVisible(button));
  EXPECT_TRUE(IsControlEnabled(button));
  ShowControl(button);
  EXPECT_TRUE(IsControlVisible(button));
  CFRelease(button);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

TEST(Controls, NullAndForeignReferencesChangeNothing) {
  CFIndex live = CFTestingLiveObjectCount();
  EXPECT_EQ(EnableControl(nullptr), errUnknownControl);
  EXPECT_EQ(DisableControl(nullptr), errUnknownControl);
  EXPECT_FALSE(IsControlEnabled(nullptr));
  HideControl(nullptr);
  EXPECT_FALSE(IsControlVisible(nullptr));
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "not a control", kCFStringEncodingUTF8);
  ControlRef foreign = reinterpret_cast<ControlRef>(const_cast<void *>(static_cast<const void *>(text)));
  EXPECT_EQ(DisableControl(foreign), errUnknownControl);
  EXPECT_FALSE(IsControlEnabled(foreign));
  CFRelease(text);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}
