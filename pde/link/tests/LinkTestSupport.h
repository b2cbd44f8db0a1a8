// What the link's pane-side tests set up as an installed system and a print
// dialog would: a folder "PDEs" with the plug-in bundle and a folder "JA"
// beside it for the application, under a path with blanks; an initialised
// pane context with a button; and the pane thread's event loop.
#ifndef CHROMA_TESTS_LINKTESTSUPPORT_H
#define CHROMA_TESTS_LINKTESTSUPPORT_H

#include <Carbon/Carbon.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/Capture.h"
#include "ContextExchange.h"
#include "HIObjectThreadController.h"
#include "LinkRecords.h"
#include "PDEFeature.h"
#include "PaneTestSupport.h"
#include "PerUserNames.h"
#include "testing/ControlsTesting.h"
#include "testing/LiveObjects.h"
#include "testing/Tasks.h"

using chroma_test::CaptureStreams;
using chroma_test::CapturedOutput;

namespace linktest {

using namespace panetest;

// A name of its own per test process, so that the instance marker
// ("PrinterDriver___" + name) is not shared with anything else on the host.
inline std::string UniqueName(const char *stem) { return std::string(stem) + std::to_string(getpid()); }

inline std::string PlistText(const std::string &inside) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + inside +
         "</dict>\n</plist>\n";
}

inline void MakeDirs(const std::string &path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
}

// The PDEs/JA tree: root/PDEs/<name>.plugin and root/JA/<name>.app.
struct PrintersTree {
  explicit PrintersTree(const std::string &name) : name(name) {
    root = scratch.path + "/Library With Blanks/Printers";
    plugin = root + "/PDEs/" + name + ".plugin";
    app = root + "/JA/" + name + ".app";
    // The user's private folder (the marker's lock, the published port) is
    // the test's own.
    runtime = scratch.path + "/runtime";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    MakeDirs(plugin + "/Contents/Resources");
    WriteFile(plugin + "/Contents/Info.plist",
              PlistText("<key>CFBundleIdentifier</key><string>com.quon.print.pde.QV850_V1</string>\n"
                        "<key>CFBundleExecutable</key><string>" + name + "</string>\n"
                        "<key>CFBundlePackageType</key><string>BNDL</string>\n"));
    WriteFile(plugin + "/Contents/Resources/Config.plist", ConfigPlist(""));
    ppd = scratch.path + "/Office.ppd";
    WriteFile(ppd, kPPD);
  }
  // The marker's semaphore that an application killed during the test left
  // (its lock file and port go with the runtime folder).
  ~PrintersTree() {
    char semaphore[256];
    if (PDE_PerUserMarkerName(("/PrinterDriver___" + name).c_str(), semaphore, sizeof semaphore))
      sem_unlink(semaphore);
  }
  PrintersTree(const PrintersTree &) = delete;
  PrintersTree &operator=(const PrintersTree &) = delete;
  // The application's Info.plist with these entries (PDE_PORT among them).
  void WriteAppPlist(const std::string &inside) const {
    MakeDirs(app + "/Contents");
    WriteFile(app + "/Contents/Info.plist", PlistText(inside));
  }
  void WriteAppPort(int port) const {
    WriteAppPlist("<key>CFBundleExecutable</key><string>" + name + "</string>\n<key>PDE_PORT</key><integer>" +
                  std::to_string(port) + "</integer>\n");
  }
  CFBundleRef CreatePluginBundle() const {
    CFStringRef path = NewString(plugin);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    CFRelease(path);
    return bundle;
  }

  ScratchDir scratch;
  std::string name, root, plugin, app, ppd, runtime;
};

// The pane thread's loop for a while: every event of the main queue goes to
// the dispatcher, as the dialog's event loop does, until done() holds.
inline bool PumpUntil(const std::function<bool()> &done, double seconds = 60) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    EventRef event = nullptr;
    if (ReceiveNextEvent(0, nullptr, 0.05, true, &event) == noErr) {
      SendEventToEventTarget(event, GetEventDispatcherTarget());
      ReleaseEvent(event);
    }
  }
  return true;
}

// The XML value of the feature with that XML name ("KivExternalParams" for
// the external parameters).
inline std::string XMLValue(PDECustomContext context, const std::string &name) {
  const CFStringRef groups[] = {kKIV_GROUP_COMMON_PARAMS, kKIV_GROUP_EXTERNAL_PARAMS};
  for (CFStringRef group : groups) {
    CFArrayRef array = static_cast<CFArrayRef>(CFDictionaryGetValue(context->xmlFeatures, group));
    for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i) {
      PDEFeature *f = static_cast<PDEFeature *>(const_cast<void *>(CFArrayGetValueAtIndex(array, i)));
      if (Text(f->getXMLFeatureName()) == name) return Text(f->getXMLValue());
    }
  }
  return "<no feature " + name + ">";
}

// A pane context initialised for printer Office from a dialog session, with
// the plug-in bundle of the tree and a button; live objects are checked
// around each test.
class PaneLinkTest : public ::testing::Test {
 protected:
  explicit PaneLinkTest(const char *stem = "ChromaLink") : tree_(UniqueName(stem)) {}
  void SetUp() override {
    GetMainEventQueue();
    GetEventDispatcherTarget();
    GetApplicationEventTarget();
    CFRunLoopGetCurrent();
    GetThreadControllerClassOnce();
    live_ = CFTestingLiveObjectCount();
    bundle_ = tree_.CreatePluginBundle();
    ASSERT_NE(nullptr, bundle_);
    dialog_ = std::make_unique<DialogSession>("Office", "Office_ID", "pap://Zone/localhost", tree_.ppd);
    context_ = PDE_CreateCustomContext(bundle_);
    ASSERT_EQ(0, InitCustomContext(context_, dialog_->session));
    ASSERT_EQ(0, PDE_SyncPaneFromTicket(context_, dialog_->session));
    context_->paneControls.pushButton = HITestingCreateControl();
  }
  void TearDown() override {
    if (context_) ReleaseContext();
    dialog_.reset();
    if (bundle_) CFRelease(bundle_);
    MPTestingJoinTasks();
    EventRef e;
    while (ReceiveNextEvent(0, nullptr, kEventDurationNoWait, true, &e) == noErr) ReleaseEvent(e);
    EXPECT_EQ(live_, CFTestingLiveObjectCount());
  }
  void ReleaseContext() {
    ControlRef button = context_->paneControls.pushButton;
    PDE_ReleaseCustomContext(context_);
    context_ = nullptr;
    if (button) CFRelease(button);
  }
  bool ButtonEnabled() const { return IsControlEnabled(context_->paneControls.pushButton); }
  // The controller class exists before the baseline (it lives as long as
  // the process).
  static void GetThreadControllerClassOnce() { GetThreadControllerClass(); }

  PrintersTree tree_;
  CFIndex live_ = 0;
  CFBundleRef bundle_ = nullptr;
  std::unique_ptr<DialogSession> dialog_;
  PDECustomContext context_ = nullptr;
};

}  // namespace linktest

#endif
