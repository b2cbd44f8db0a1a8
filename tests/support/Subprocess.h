// Running a program as a child process with its standard streams on pipes.
#ifndef CHROMA_TESTS_SUPPORT_SUBPROCESS_H
#define CHROMA_TESTS_SUPPORT_SUBPROCESS_H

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

}  // namespace chroma_test

#endif
