// The test process as the utility.
#include "InProcessUtility.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Desktop.h"
#include "UtilityInterface.h"
#include "support/XServer.h"
#include "testing/WindowsTesting.h"

namespace {

// The X server, the window manager and the utility tree for the whole
// program; the process's main bundle is the tree's utility.
class UtilityEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    tree = new UtilityTree();
    ASSERT_TRUE(tree->ok());
    xvfb_ = new Xvfb();
    ASSERT_TRUE(xvfb_->start());
    manager_ = new WindowManager();
    ASSERT_TRUE(manager_->start(xvfb_->display()));
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("LANGUAGE", "en", 1);
    setenv("CFProcessPath", tree->executable().c_str(), 1);
    // The main bundle, GTK and the bundle's string tables are made once for
    // the process and kept: one window made and disposed of settles them
    // before any baseline.
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    ASSERT_EQ(noErr, CreateNibReference(UTILITY_NIB_NAME, &nib));
    ASSERT_EQ(noErr, CreateWindowFromNib(nib, MAIN_WINDOW_NAME, &window));
    DisposeWindow(window);
    DisposeNibReference(nib);
  }
  void TearDown() override {
    delete manager_;
    delete xvfb_;
    delete tree;
  }
  static UtilityTree *tree;

 private:
  Xvfb *xvfb_ = nullptr;
  WindowManager *manager_ = nullptr;
};
UtilityTree *UtilityEnvironment::tree = nullptr;
::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new UtilityEnvironment);

}  // namespace

UtilityTree &InProcessTree() { return *UtilityEnvironment::tree; }

std::string Text(CFStringRef s) {
  if (!s) return "<none>";
  char buffer[1024];
  return CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<unconvertible>";
}

CFStringRef NewString(const std::string &text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
}

namespace {
Boolean CallCondition(void *info) { return (*static_cast<const std::function<bool()> *>(info))(); }
}  // namespace

bool RunUntil(const std::function<bool()> &condition) {
  return HITestingRunUntil(CallCondition, const_cast<std::function<bool()> *>(&condition), 20.0);
}

// The screen, to be looked at, in the build tree: taken once the loop has
// served the window's drawing for a moment.
void Screenshot(const std::string &name) {
  const char *build = std::getenv("CHROMA_BUILD_DIR");
  std::string path = std::string(build ? build : ".") + "/utility/" + name + ".png";
  HITestingRunUntil([](void *) -> Boolean { return false; }, nullptr, 0.5);
  EXPECT_TRUE(Desktop(std::getenv("DISPLAY")).screenshot(path)) << path;
}

ControlRef Find(WindowRef window, const ControlID &id) {
  ControlRef control = nullptr;
  GetControlByID(window, &id, &control);
  return control;
}

std::string WidgetText(ControlRef control) {
  CFStringRef text = HITestingCopyWidgetText(control);
  std::string result = Text(text);
  if (text) CFRelease(text);
  return result;
}

