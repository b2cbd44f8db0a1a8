// What the pane makes of the configuration file the utility wrote.
#include "PaneCheck.h"

#include "PaneContext.h"
#include "PaneTestSupport.h"

PaneAnswer InitializePane(const std::string &pluginPath, const std::string &printer) {
  PaneAnswer answer;
  panetest::ScratchDir dir;
  std::string ppd = dir.path + "/printer.ppd";
  panetest::WriteFile(ppd, panetest::kPPD);
  CFStringRef path = panetest::NewString(pluginPath);
  CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
  CFBundleRef bundle = CFBundleCreate(kCFAllocatorDefault, url);
  CFRelease(url);
  CFRelease(path);
  {
    panetest::DialogSession dialog(printer.c_str(), printer.c_str(), "pap://Zone/localhost", ppd);
    PDECustomContext context = PDE_CreateCustomContext(bundle);
    answer.status = InitCustomContext(context, dialog.session);
    answer.server = panetest::Text(context->serverName);
    PDE_ReleaseCustomContext(context);
  }
  if (bundle) CFRelease(bundle);
  return answer;
}
