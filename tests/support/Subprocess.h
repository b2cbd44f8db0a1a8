// Running a program as a child process with its standard streams on pipes.
#ifndef CHROMA_TESTS_SUPPORT_SUBPROCESS_H
#define CHROMA_TESTS_SUPPORT_SUBPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace chroma_test {

// How to run the child.
struct RunOptions {
  std::string input;              // written to the child's standard input, which is then closed
  std::string stdoutPath;         // when set, standard output goes to this file instead of a pipe
  bool closeStdout = false;       // the pipe's read end is closed at once (writes fail with EPIPE)
  std::vector<std::string> env;   // extra "NAME=value" entries on top of this process's environment
  int timeoutSeconds = 120;       // the child is killed with SIGKILL after this long
};

// What the child did.
struct ProcessResult {
  int exitStatus = -1;   // exit status, or -1 when a signal ended it
  int termSignal = 0;    // the signal that ended it, or 0
  bool timedOut = false; // killed because it ran too long
  std::string out;       // everything it wrote to standard output (unless redirected)
  std::string err;       // everything it wrote to standard error
};

// Runs argv[0] (a path, not searched in PATH unless it has no slash) with the
// given arguments and waits for it. Returns 0 when the child ran, otherwise
// an errno value (the child could not be started).
int RunProcess(const std::vector<std::string> &argv, const RunOptions &options, ProcessResult *result);

// Describes a result for failure messages: status, signal and standard error.
std::string Describe(const ProcessResult &result);

// A program run in the background (an application a test drives), its
// standard output and error in one log file, with "NAME=value" entries on
// top of this process's environment; ended by stop() at the latest when the
// object goes.
class BackgroundProcess {
 public:
  // With ownGroup, the program and whatever it starts are a process group of
  // their own, which stop() ends whole (a browser's processes).
  BackgroundProcess(const std::string &logPath, const std::vector<std::string> &env, bool ownGroup = false)
      : log_(logPath), env_(env), group_(ownGroup) {}
  ~BackgroundProcess() { stop(); }
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  void ownGroup() { group_ = true; }
  // Starts argv[0] (searched in PATH when it has no slash); an earlier log
  // is removed first, so that nothing of an earlier run is read as this one's.
  bool start(const std::vector<std::string> &argv);
  std::string log() const;
  // Until the log holds the text; false after the seconds.
  bool waitForLog(const std::string &text, double seconds = 60) const;
  bool running();
  pid_t pid() const { return pid_; }
  // SIGTERM ends it through its main loop (SIGKILL after 30 seconds); then
  // whatever is left of its group goes. Its exit status, or -1.
  int stop();

 private:
  std::string log_;
  std::vector<std::string> env_;
  bool group_;
  pid_t pid_ = -1;
};

}  // namespace chroma_test

#endif
