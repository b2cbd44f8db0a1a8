// Contract of the controls and window calls that need no display: enabled
// and visible state, foreign references, and the statuses without a display.
#include <Carbon/Carbon.h>
#include <HIToolboxHost/HIHostWindow.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "support/ScratchDir.h"
#include "testing/ControlsTesting.h"
#include "testing/LiveObjects.h"
#include "testing/WindowsTesting.h"

TEST(Controls, EnableDisableAndVisibility) {
  // Taken before anything is made and compared after the last release: a higher count at the end
  // means a leak.
  CFIndex live = CFTestingLiveObjectCount();
  ControlRef button = HITestingCreateControl();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(CFGetTypeID(button), HIControlGetTypeID());
  EXPECT_TRUE(IsControlEnabled(button));
  EXPECT_TRUE(IsControlVisible(button));
  EXPECT_EQ(DisableControl(button), noErr);
  EXPECT_FALSE(IsControlEnabled(button));
  // A second disable is no error and adds nothing: the single EnableControl below undoes both, so
  // the state is a flag and not a count.
  EXPECT_EQ(DisableControl(button), noErr);
  EXPECT_FALSE(IsControlEnabled(button));
  EXPECT_EQ(EnableControl(button), noErr);
  EXPECT_TRUE(IsControlEnabled(button));
  HideControl(button);
  EXPECT_FALSE(IsControlVisible(button));
  // Hiding and enabling are separate states; neither changes the other.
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
  // HideControl returns no status, so the test here is that the call comes back at all.
  HideControl(nullptr);
  EXPECT_FALSE(IsControlVisible(nullptr));
  CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, "not a control", kCFStringEncodingUTF8);
  // A live CF object of another type: it isn't null, so the calls have to reject it by its type.
  ControlRef foreign = reinterpret_cast<ControlRef>(const_cast<void *>(static_cast<const void *>(text)));
  EXPECT_EQ(DisableControl(foreign), errUnknownControl);
  EXPECT_FALSE(IsControlEnabled(foreign));
  CFRelease(text);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// Without a display (this test runs with DISPLAY empty), the calls that make
// windows answer a status and nothing else changes.
TEST(Controls, WithoutADisplayWindowCallsFailWithAStatus) {
  CFRunLoopGetMain();  // made on first use, it lives as long as the process
  CFIndex live = CFTestingLiveObjectCount();
  // The statuses below depend on this: with a display, making the window and the menu bar could
  // succeed.
  EXPECT_FALSE(HITestingHasDisplay());
  EXPECT_EQ(windowManagerInternalErr, HIHostAttachEventLoop());
  chroma_test::ScratchDir dir("nodisplay");
  // The nib describes a window W of 10 by 10 and an empty menu bar M, so the calls below name
  // things that exist and their failure comes from the display.
  ASSERT_TRUE(chroma_test::WriteFile(dir.path() + "/N.nib",
                                     "<plist version=\"1.0\"><dict><key>Windows</key><dict><key>W</key><dict>"
                                     "<key>Width</key><integer>10</integer><key>Height</key><integer>10</integer>"
                                     "</dict></dict><key>Menus</key><dict><key>M</key><array/></dict></dict></plist>") == 0);
  // A bundle is any folder here: its Resources hold the nib.
  ASSERT_EQ(0, mkdir((dir.path() + "/B").c_str(), 0755));
  // mkdir makes one level at a time, so each parent comes before its child.
  ASSERT_EQ(0, mkdir((dir.path() + "/B/Contents").c_str(), 0755));
  ASSERT_EQ(0, mkdir((dir.path() + "/B/Contents/Resources").c_str(), 0755));
  ASSERT_EQ(0, rename((dir.path() + "/N.nib").c_str(), (dir.path() + "/B/Contents/Resources/N.nib").c_str()));
  const std::string path = dir.path() + "/B";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         static_cast<CFIndex>(path.size()), true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFRelease(url);
  ASSERT_NE(nullptr, bundle);
  IBNibRef nib = nullptr;
  // Opening a nib needs no display; only making something from it does.
  ASSERT_EQ(noErr, CreateNibReferenceWithCFBundle(bundle, CFSTR("N"), &nib));
  WindowRef window = nullptr;
  EXPECT_EQ(windowManagerInternalErr, CreateWindowFromNib(nib, CFSTR("W"), &window));
  // The failed call leaves the caller's reference null, so there is nothing to dispose of.
  EXPECT_EQ(nullptr, window);
  EXPECT_EQ(windowManagerInternalErr, SetMenuBarFromNib(nib, CFSTR("M")));
  // Nor has a half-made window stayed in the list.
  EXPECT_EQ(nullptr, GetWindowList());
  EXPECT_EQ(nullptr, FrontWindow());
  ProcessSerialNumber psn;
  ASSERT_EQ(noErr, GetCurrentProcess(&psn));
  // Bringing the process to the front succeeds even with no window and no display.
  EXPECT_EQ(noErr, SetFrontProcessWithOptions(&psn, kSetFrontProcessFrontWindowOnly));
  Rect bounds;
  // A null window is reported as a bad reference, not as the missing display.
  EXPECT_EQ(errInvalidWindowRef, GetWindowBounds(nullptr, kWindowContentRgn, &bounds));
  EXPECT_EQ(errInvalidWindowRef, ActivateWindow(nullptr, true));
  // Both go before the count, which would otherwise include them.
  DisposeNibReference(nib);
  CFRelease(bundle);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}

// A control as the host makes it before any window: its bounds, values and
// text carry on without widgets.
TEST(Controls, AControlWithoutAWindowKeepsItsState) {
  CFIndex live = CFTestingLiveObjectCount();
  ControlRef button = HITestingCreateControl();
  // Top, left, bottom, right: 160 wide and 30 high at x 20, y 10.
  const Rect r = {10, 20, 40, 180};
  SetControlBounds(button, &r);
  Rect back;
  // The call returns the very pointer it was given, besides filling it.
  EXPECT_EQ(&back, GetControlBounds(button, &back));
  EXPECT_EQ(0, memcmp(&r, &back, sizeof r));
  EXPECT_EQ(nullptr, GetControlOwner(button));
  // The event target exists before the control has an owner, so handlers can be installed early.
  EXPECT_NE(nullptr, GetControlEventTarget(button));
  ASSERT_EQ(noErr, SetControlTitleWithCFString(button, CFSTR("Special Features")));
  CFStringRef title = nullptr;
  ASSERT_EQ(noErr, CopyControlTitleAsCFString(button, &title));
  EXPECT_EQ(kCFCompareEqualTo, CFStringCompare(title, CFSTR("Special Features"), 0));
  // The title came from a Copy call, so this reference is the caller's to release.
  CFRelease(title);
  // This control is no container, so it can't take a child, itself included.
  EXPECT_EQ(errControlIsNotEmbedder, EmbedControl(button, button));
  CFRelease(button);
  EXPECT_EQ(live, CFTestingLiveObjectCount());
}
