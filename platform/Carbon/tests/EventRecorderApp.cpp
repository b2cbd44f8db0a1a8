// An application built on the layer that records the Apple events it gets.
//
// It lives as Contents/MacOS/<name> of a bundle in a scratch folder and
// writes, beside the bundle, "events.log" (one line per event: its id, whether
// it ran on the main thread, and the 'prdt' parameter's type and bytes in
// hex) and "stderr.log" (its standard error, where refusals are traced).
// The quit event ends it.
#include <Carbon/Carbon.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string gFolder;

std::string FourCC(UInt32 code) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((code >> shift) & 0xff);
  return s;
}

// Appends one line with one write, so a reader never sees half of it.
void Record(const std::string &line) {
  int fd = open((gFolder + "/events.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

OSErr RecordEvent(const AppleEvent *event, AppleEvent *, SRefCon) {
  AEEventClass cls = 0;
  AEEventID id = 0;
  AEGetEventClassAndID(event, &cls, &id);
  const bool mainThread = syscall(SYS_gettid) == getpid();
  std::string line = FourCC(id) + " main=" + (mainThread ? "1" : "0");
  AEDesc name;
  if (AEGetParamDesc(event, keyAEPrinterName, typeWildCard, &name) == noErr) {
    std::vector<unsigned char> bytes(static_cast<size_t>(AEGetDescDataSize(&name)));
    AEGetDescData(&name, bytes.data(), static_cast<Size>(bytes.size()));
    line += " type=" + FourCC(name.descriptorType) + " prdt=";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char b : bytes) {
      line += kHex[b >> 4];
      line += kHex[b & 15];
    }
    AEDisposeDesc(&name);
  } else {
    line += " prdt=none";
  }
  Record(line);
  if (id == 'quit') QuitApplicationEventLoop();
  return noErr;
}

}  // namespace

int main(int argc, char **) {
  // The folder that holds the bundle.
  CFURLRef url = CFBundleCopyBundleURL(CFBundleGetMainBundle());
  char path[PATH_MAX];
  if (!url || !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8 *>(path), sizeof path)) return 1;
  CFRelease(url);
  gFolder = path;
  gFolder.erase(gFolder.rfind('/'));
  if (!std::freopen((gFolder + "/stderr.log").c_str(), "a", stderr)) return 1;
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  Record("start argc=" + std::to_string(argc) + " pid=" + std::to_string(getpid()));
  for (AEEventID id : {AEEventID(kAEOpenApplication), AEEventID(kAEReopenApplication), AEEventID('quit')})
    if (AEInstallEventHandler(kCoreEventClass, id, NewAEEventHandlerUPP(RecordEvent), nullptr, false) != noErr)
      return 1;
  RunApplicationEventLoop();
  Record("end");
  return 0;
}
