// A private cupsd for tests and the demo: its own folder, configuration,
// unix socket, filters, queues and log, started and stopped by PID. It runs
// as whoever starts it: as a normal user, filters and backends run as that
// user (cupsd checks no ownership then); as root, they run as lp and must be
// root-owned. The configuration is written in one place, Configure(), which
// the shell scripts reach through the chroma-private-cupsd program.
#ifndef CHROMA_TESTS_SUPPORT_CUPSSERVER_H
#define CHROMA_TESTS_SUPPORT_CUPSSERVER_H

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace chroma_test {

class ScratchDir;

// Job options as name/value pairs, in the order they are sent.
typedef std::vector<std::pair<std::string, std::string>> JobOptions;

// IPP job states the tests look for.
enum { kJobPending = 3, kJobHeld = 4, kJobProcessing = 5, kJobStopped = 6, kJobCanceled = 7, kJobAborted = 8,
       kJobCompleted = 9 };

// What a private cupsd's folder holds besides the defaults.
struct CupsdSettings {
  std::string logLevel = "debug";  // "debug" logs every line of every filter; cupsd's own default is "warn"
  bool systemServerBin = false;    // the system's ServerBin (/usr/lib/cups) instead of links in the folder
};

class CupsServer {
 public:
  // Lays out a private cupsd's folder: etc/cupsd.conf and etc/cups-files.conf
  // (ServerRoot, spool, logs and state in the folder, FileDevice, User and
  // Group of the caller, or lp as root), the socket dir/cups.sock, and
  // serverbin/ with links to the system's filters and backends. 0, or an
  // errno value with the reason in *error.
  static int Configure(const std::string &dir, const CupsdSettings &settings, std::string *error);
  // Copies a filter program into the folder's serverbin/filter as name (in
  // place of a system filter of that name), mode 0755, root-owned as root.
  static int InstallFilter(const std::string &dir, const std::string &program, const std::string &name,
                           std::string *error);

  // logLevel is the daemon's LogLevel ("debug" logs every line of every
  // filter; cupsd's own default is "warn").
  explicit CupsServer(const std::string &logLevel = "debug");
  ~CupsServer();  // stops the daemon and removes the scratch directory
  CupsServer(const CupsServer &) = delete;
  CupsServer &operator=(const CupsServer &) = delete;

  // Why a private cupsd cannot run here (a program missing), or "" when it
  // can.
  static std::string Unavailable();

  // Writes the configuration and starts cupsd in the foreground; returns 0
  // once it answers requests on its socket.
  int start(std::string *error);

  // Stops the daemon with SIGTERM (SIGKILL if it does not exit in time).
  void stop();

  bool running() const { return pid_ > 0; }
  const std::string &dir() const;
  // Unix socket the daemon listens on; a valid CUPS server name for -h,
  // CUPS_SERVER or httpConnect2().
  std::string socketPath() const;

  // The daemon's ServerBin holds links to CUPS's own filters and backends,
  // so that queues chain the filters and reach devices as the system's cupsd
  // does. installFilter() copies a filter program there (InstallFilter()).
  // Call before adding the queues that use it.
  int installFilter(const std::string &program, const std::string &name, std::string *error);

  // Adds an enabled queue with the PPD whose jobs end up in outputPath(name),
  // or on the given device URI.
  int addQueue(const std::string &name, const std::string &ppdPath, std::string *error,
               const std::string &deviceUri = "");
  std::string outputPath(const std::string &queue) const;

  // Submits a file as a job with the given options (a "document-format"
  // option sets the format); sets *jobId.
  int submitJob(const std::string &queue, const std::string &file, const JobOptions &options, int *jobId,
                std::string *error);

  // Waits until the job stops progressing (stopped, canceled, aborted or
  // completed) and sets *state; returns 0 when that happened within the time.
  // A filter that fails leaves its job stopped.
  int waitForJob(int jobId, int timeoutSeconds, int *state, std::string *error);

  // The job's attributes as the scheduler gives them, each value as text
  // (ippAttributeString), by name; their value tags ("keyword", "integer",
  // ...) in *tags when given. Empty when the scheduler knows no such job.
  std::map<std::string, std::string> jobAttributes(int jobId, std::map<std::string, std::string> *tags = nullptr) const;
  // The job's IPP state (kJobPending ... kJobCompleted), or 0 when the
  // scheduler does not say.
  int jobState(int jobId) const;

  // The daemon's error log (LogLevel debug), for failure messages.
  std::string errorLog() const;

 private:
  int waitUntilReady(int timeoutSeconds, std::string *error);

  std::unique_ptr<ScratchDir> scratch_;
  std::string logLevel_;
  pid_t pid_ = -1;
};

}  // namespace chroma_test

#endif
