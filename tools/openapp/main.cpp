// chroma-open-utility: opens a printer's utility application for one
// printer, as the printing system does.
//
// Usage: chroma-open-utility [BUNDLE] PRINTER-NAME
//
// Without BUNDLE, the utility installed with this program:
// <root>/Library/Printers/Utility/PrinterUtility.app for <root>/bin (links
// to the program followed, as from /usr/bin in the Debian package).
//
// A utility that is not running is started with the open application event
// ('aevt', 'oapp'); one that runs gets the reopen event ('aevt', 'rapp').
// Either names the printer in the 'prdt' parameter, as UTF-8 text.
#include <Carbon/Carbon.h>
#include <sys/prctl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "PrinterName.h"

namespace {

const char kUsage[] = "Usage: chroma-open-utility [BUNDLE] PRINTER-NAME\n";
// The installed utility, relative to the folder above this program's.
const char kInstalledUtility[] = "/Library/Printers/Utility/PrinterUtility.app";

// The utility installed with this program, or "" when its path is unknown.
std::string InstalledUtility() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) return "";
  std::string root = self;
  for (int up = 0; up < 2 && root.find('/') != std::string::npos; ++up) root.erase(root.rfind('/'));
  return root + kInstalledUtility;
}

// How long a started utility is watched: one that fails at its start (no
// display, a broken bundle) ends well within it.
const int kStartWatchMilliseconds = 2000;
const int kStartWatchStepMilliseconds = 20;

// True when the bytes are UTF-8 text, as the utility reads the name.
bool IsUTF8(const char *text) {
  CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8 *>(text),
                                          static_cast<CFIndex>(std::strlen(text)), kCFStringEncodingUTF8, false);
  if (!s) return false;
  CFRelease(s);
  return true;
}

// Waits while the started utility (a descendant of ours, as we are its
// subreaper) runs; 0 when it still runs at the end of the watch, else the
// exit status after a message saying how it ended.
int WatchStart(pid_t pid, const char *bundle) {
  for (int waited = 0; waited < kStartWatchMilliseconds; waited += kStartWatchStepMilliseconds) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return 0;  // not ours to watch: a utility that ran already
    if (done == pid) {
      std::string how = WIFEXITED(status) ? "with exit status " + std::to_string(WEXITSTATUS(status))
                        : WIFSIGNALED(status) ? std::string("killed by signal ") + strsignal(WTERMSIG(status))
                                              : std::string("unexpectedly");
      std::fprintf(stderr, "chroma-open-utility: the application %s stopped at its start, %s%s\n", bundle,
                   how.c_str(), WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : " (its own message is above)");
      return 1;
    }
    const struct timespec step = {0, kStartWatchStepMilliseconds * 1000000L};
    nanosleep(&step, nullptr);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Check the command line.
  if (argc != 2 && argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string installed = argc == 2 ? InstalledUtility() : "";
  const char *bundle = argc == 3 ? argv[1] : installed.c_str(), *printer = argv[argc - 1];
  if (!IsUTF8(printer)) {
    std::fprintf(stderr, "chroma-open-utility: the printer name is not UTF-8 text\n");
    return 2;
  }
  // A name CUPS would refuse is refused here too, by the utility's rule,
  // where the person who typed it reads the reason: a running utility
  // would tell it only on its own standard error.
  CFStringRef name = CFStringCreateWithCString(nullptr, printer, kCFStringEncodingUTF8);
  const std::string refusal = PrinterNameRefusal(name);
  if (name) CFRelease(name);
  if (!refusal.empty()) {
    std::fprintf(stderr, "chroma-open-utility: %s. The utility is not opened.\n", refusal.c_str());
    return 2;
  }

  // Refer to the bundle.
  FSRef ref;
  OSStatus status = FSPathMakeRef(reinterpret_cast<const UInt8 *>(bundle), &ref, nullptr);
  if (status != noErr) {
    std::fprintf(stderr, "chroma-open-utility: cannot find the application %s (%d)\n", bundle, static_cast<int>(status));
    return 1;
  }

  // The open event naming the printer.
  AppleEvent event;
  AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
  AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, printer, static_cast<Size>(std::strlen(printer)));

  // Launch it, or reopen the running one. The utility we start is adopted by
  // us rather than by init while we watch its start.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  LSApplicationParameters params = {0, kLSLaunchDefaults, &ref, nullptr, nullptr, nullptr, &event};
  ProcessSerialNumber psn;
  status = LSOpenApplication(&params, &psn);
  AEDisposeDesc(&event);
  if (status != noErr) {
    std::fprintf(stderr, "chroma-open-utility: cannot open the application %s (%d)\n", bundle, static_cast<int>(status));
    return 1;
  }

  // Its start: a utility that stops at once is reported, not left unsaid.
  return WatchStart(static_cast<pid_t>(psn.lowLongOfPSN), bundle);
}
