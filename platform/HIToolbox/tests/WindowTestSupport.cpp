// Shared pieces of the window-layer tests.
#include "WindowTestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "support/ScratchDir.h"
#include "support/XServer.h"
#include "testing/WindowsTesting.h"
#include "support/CFText.h"

namespace {

// Lives as long as the test program.
Xvfb *gXvfb = nullptr;
WindowManager *gManager = nullptr;

Boolean CallCondition(void *info) { return (*static_cast<const std::function<bool()> *>(info))(); }

}  // namespace

bool StartPrivateDisplay() {
  if (gXvfb) return true;
  gXvfb = new Xvfb();
  if (!gXvfb->start()) return false;
  gManager = new WindowManager();
  if (!gManager->start(gXvfb->display())) return false;
  setenv("DISPLAY", gXvfb->display().c_str(), 1);
  // The tests must not reach a session bus or an accessibility bus.
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GTK_A11Y", "none", 1);
  atexit([] {
    delete gManager;
    delete gXvfb;
  });
  return true;
}

CFBundleRef MakeNibBundle(const std::string &dir, const std::string &nib, const std::string &nibText,
                          const std::string &strings) {
  const std::string contents = dir + "/Test.bundle/Contents";
  mkdir((dir + "/Test.bundle").c_str(), 0755);
  mkdir(contents.c_str(), 0755);
  mkdir((contents + "/Resources").c_str(), 0755);
  chroma_test::WriteFile(contents + "/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.quon.test.nibs</string>"
                         "<key>CFBundleDevelopmentRegion</key><string>en</string></dict></plist>\n");
  chroma_test::WriteFile(contents + "/Resources/" + nib + ".nib", nibText);
  if (!strings.empty()) {
    mkdir((contents + "/Resources/en.lproj").c_str(), 0755);
    chroma_test::WriteFile(contents + "/Resources/en.lproj/" + nib + ".strings", strings);
  }
  const std::string path = dir + "/Test.bundle";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(path.c_str()),
                                                         static_cast<CFIndex>(path.size()), true);
  CFBundleRef bundle = CFBundleCreate(nullptr, url);
  CFRelease(url);
  return bundle;
}

bool RunUntil(const std::function<bool()> &condition, double seconds) {
  return HITestingRunUntil(CallCondition, const_cast<std::function<bool()> *>(&condition), seconds);
}

CFStringRef Str(const char *text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

int RunShell(const std::string &command) {
  int status = system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
