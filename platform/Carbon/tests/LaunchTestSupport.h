// Helpers of the launch and Apple-event tests: bundles in scratch folders,
// the event recorder application and its log.
#ifndef CHROMA_CARBON_TESTS_LAUNCHTESTSUPPORT_H
#define CHROMA_CARBON_TESTS_LAUNCHTESTSUPPORT_H

#include <Carbon/Carbon.h>

#include "support/ScratchDir.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace launch_test {

// Points XDG_RUNTIME_DIR at a private scratch folder for as long as it lives,
// so launches of a test never meet those of another test or of the user.
class PrivateRuntime {
 public:
  // base, when given, is the folder to make it in instead of $TMPDIR.
  explicit PrivateRuntime(const std::string &base = "");
  ~PrivateRuntime();
  const std::string &path() const { return dir_.path(); }

 private:
  chroma_test::ScratchDir dir_;
  std::string saved_;
  bool hadSaved_ = false;
};

// Writes <folder>/<name>.app with Contents/Info.plist naming executableKey
// (none when null) and, when contents is not null, Contents/MacOS/<file>
// with that text and mode. Returns the bundle's path.
std::string MakeBundle(const std::string &folder, const std::string &name, const char *executableKey,
                       const char *file, const char *contents, unsigned mode);

// A bundle <folder>/<name>.app whose executable is the event recorder; its
// log is <folder>/events.log (one bundle per folder).
std::string MakeRecorderBundle(const std::string &folder, const std::string &name);

FSRef RefOf(const std::string &path);

// An Apple event 'aevt'/id, with 'prdt' as UTF-8 when printer is not null.
// The caller disposes of it.
AppleEvent MakeEvent(AEEventID id, const std::string *printer);

// Launches the bundle with the event as its initial event (may be null).
OSStatus Open(const std::string &bundle, const AppleEvent *initialEvent, ProcessSerialNumber *psn);

std::string Hex(const std::string &bytes);

// Lines of a file (none when it does not exist).
std::vector<std::string> ReadLines(const std::string &path);
// Waits until the file has at least count lines (a guard of 30 seconds);
// returns the lines.
std::vector<std::string> WaitForLines(const std::string &path, size_t count);

// True while pid is a live (not zombie) process.
bool ProcessAlive(pid_t pid);
// Sends the quit event to the recorder of the bundle and waits for it to
// end; kills it if it does not.
void QuitRecorder(const std::string &bundle, pid_t pid);

// Ends a recorder when it goes out of scope, also when a test fails early.
struct RecorderGuard {
  std::string bundle;
  pid_t pid = 0;
  ~RecorderGuard() {
    if (pid > 0) QuitRecorder(bundle, pid);
  }
};

// Connects to a socket path; the descriptor, or -1.
int ConnectTo(const std::string &path);
// The socket of the running application of the bundle.
std::string SocketOf(const std::string &bundle);

}  // namespace launch_test

#endif
