// Helpers of the launch and Apple-event tests.
#include "LaunchTestSupport.h"

#include "testing/AppleEventsTesting.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace launch_test {

PrivateRuntime::PrivateRuntime(const std::string &base) : dir_("launch-runtime", 0700, base) {
  if (const char *old = std::getenv("XDG_RUNTIME_DIR")) {
    saved_ = old;
    hadSaved_ = true;
  }
  setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
}

PrivateRuntime::~PrivateRuntime() {
  if (hadSaved_)
    setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

std::string MakeBundle(const std::string &folder, const std::string &name, const char *executableKey,
                       const char *file, const char *contents, unsigned mode) {
  const std::string bundle = folder + "/" + name + ".app";
  mkdir(bundle.c_str(), 0755);
  mkdir((bundle + "/Contents").c_str(), 0755);
  mkdir((bundle + "/Contents/MacOS").c_str(), 0755);
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n"
      "\t<key>CFBundleIdentifier</key>\n\t<string>com.example." + name + "</string>\n";
  if (executableKey) plist += "\t<key>CFBundleExecutable</key>\n\t<string>" + std::string(executableKey) + "</string>\n";
  plist += "</dict>\n</plist>\n";
  chroma_test::WriteFile(bundle + "/Contents/Info.plist", plist);
  if (file && contents) chroma_test::WriteFile(bundle + "/Contents/MacOS/" + file, contents, mode);
  return bundle;
}

std::string MakeRecorderBundle(const std::string &folder, const std::string &name) {
  std::string program;
  chroma_test::ReadFile(CHROMA_EVENT_RECORDER_PATH, &program);
  std::string bundle = MakeBundle(folder, name, name.c_str(), nullptr, nullptr, 0);
  chroma_test::WriteFile(bundle + "/Contents/MacOS/" + name, program, 0755);
  return bundle;
}

FSRef RefOf(const std::string &path) {
  FSRef ref;
  std::memset(&ref, 0, sizeof ref);
  FSPathMakeRef(reinterpret_cast<const UInt8 *>(path.c_str()), &ref, nullptr);
  return ref;
}

AppleEvent MakeEvent(AEEventID id, const std::string *printer) {
  AppleEvent event;
  AECreateAppleEvent(kCoreEventClass, id, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
  if (printer) AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, printer->data(), static_cast<Size>(printer->size()));
  return event;
}

OSStatus Open(const std::string &bundle, const AppleEvent *initialEvent, ProcessSerialNumber *psn) {
  FSRef ref = RefOf(bundle);
  LSApplicationParameters params = {0, kLSLaunchDefaults, &ref, nullptr, nullptr, nullptr,
                                    const_cast<AppleEvent *>(initialEvent)};
  return LSOpenApplication(&params, psn);
}

std::string Hex(const std::string &bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> WaitForLines(const std::string &path, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<std::string> lines = ReadLines(path);
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lines = ReadLines(path);
  }
  return lines;
}

bool ProcessAlive(pid_t pid) {
  // Plain reads: a process reaped between the open and the read fails the
  // read (ESRCH), which a stream iterator would throw on.
  std::string text;
  if (chroma_test::ReadFile("/proc/" + std::to_string(pid) + "/stat", &text) != 0) return false;
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return false;
  char state = text[close + 2];
  return state != 'Z' && state != 'X';
}

void QuitRecorder(const std::string &bundle, pid_t pid) {
  FSRef ref = RefOf(bundle);
  AppleEvent quit = MakeEvent('quit', nullptr);
  AETestingSendToApplication(&ref, &quit);
  AEDisposeDesc(&quit);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pid > 0 && ProcessAlive(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (pid > 0 && ProcessAlive(pid)) kill(pid, SIGKILL);
}

int ConnectTo(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
  return fd;
}

std::string SocketOf(const std::string &bundle) {
  FSRef ref = RefOf(bundle);
  char path[4096];
  return AETestingCopyApplicationSocketPath(&ref, path, sizeof path) == 0 ? std::string(path) : std::string();
}

}  // namespace launch_test
