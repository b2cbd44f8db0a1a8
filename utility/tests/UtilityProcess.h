// The utility as the printing system opens it: chroma-open-utility has
// Launch Services start the application bundle with an open application
// event naming the printer, or send the running one a reopen event. Each
// open is made by an opener process of its own, whose standard output and
// error (which the utility inherits) go to files; the test process adopts
// the utility when its opener has gone (a child subreaper), so that it sees
// how it ends.
#ifndef CHROMA_UTILITY_TESTS_UTILITYPROCESS_H
#define CHROMA_UTILITY_TESTS_UTILITYPROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/ScratchDir.h"

struct OpenOptions {
  std::vector<std::string> environment;  // NAME=value for the opener (and so a new utility)
  // The opener, and so a utility it starts, writes files as their
  // permission bits say even when the test runs as root.
  bool honourFilePermissions = false;
};

class UtilityProcess {
 public:
  // For the bundle, with the display and a private runtime folder (so that
  // no other test's utility is taken for this one).
  UtilityProcess(const std::string &bundle, const std::string &display);
  ~UtilityProcess();  // ends the utility if it still runs
  UtilityProcess(const UtilityProcess &) = delete;
  UtilityProcess &operator=(const UtilityProcess &) = delete;

  // Opens the bundle for the printer through chroma-open-utility; without a
  // printer, Launch Services is asked directly for an open event without
  // the printer parameter (the utility opened by hand). The opener's exit
  // status (0 when the bundle was opened).
  int open(const std::string *printer, const OpenOptions &options = OpenOptions());

  pid_t pid() const { return pid_; }
  // What the utility wrote so far to standard output.
  std::string out() const;
  std::string err() const;
  // Waits until standard output holds the text at least count times.
  bool waitForOutput(const std::string &text, int count = 1, int timeoutMs = 30000) const;
  // Waits for the utility to end: its exit status, 128 + a signal, or -1
  // after the time (the utility is killed then).
  int waitForExit(int timeoutMs = 30000);
  bool running() const;

 private:
  std::string bundle_, display_;
  chroma_test::ScratchDir runtime_{"utility-runtime"};
  chroma_test::ScratchDir logs_{"utility-logs", 0755};
  pid_t pid_ = -1;
};

#endif
