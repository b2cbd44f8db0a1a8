// A private message bus for tests: dbus-daemon on a socket in its own
// temporary directory, started and stopped by process id.
#ifndef CHROMA_TESTS_DBUSDAEMON_H
#define CHROMA_TESTS_DBUSDAEMON_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace chroma_test {

// Runs argv with standard output and error appended to logPath and the given
// extra environment entries ("NAME=value"); returns the child's pid or -1.
// The child gets SIGTERM when the calling thread ends, so call it from the
// thread that runs the tests (gtest's main thread).
pid_t SpawnLogged(const std::vector<std::string> &argv, const std::string &logPath,
                  const std::vector<std::string> &extraEnv);

// Sends SIGTERM to pid, waits up to two seconds, then SIGKILL; reaps it.
void StopProcess(pid_t pid);

// Waits until the file at path contains text, or the process pid has ended,
// or timeoutSeconds have passed. True when the text appeared. An ended
// process is not reaped (StopProcess does that).
bool WaitForText(const std::string &path, const std::string &text, pid_t pid, double timeoutSeconds);

// Contents of a file, or the empty string.
std::string ReadWholeFile(const std::string &path);

// A new private directory under $TMPDIR (or /tmp) whose name starts with
// prefix, for a daemon that outlives no test; the empty string on failure.
// Remove it with RemoveTree (ScratchDir.h).
std::string MakePrivateDir(const std::string &prefix);

class DbusDaemon {
 public:
  DbusDaemon() = default;
  ~DbusDaemon() { stop(); }
  DbusDaemon(const DbusDaemon &) = delete;
  DbusDaemon &operator=(const DbusDaemon &) = delete;

  // Starts the bus; false with a reason in error when it does not come up.
  bool start(std::string *error);
  void stop();

  // "unix:path=..." of the bus socket.
  const std::string &address() const { return address_; }
  pid_t pid() const { return pid_; }

 private:
  std::string dir_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace chroma_test

#endif
