// A private cupsd for tests, started and stopped by PID.
#include "support/CupsServer.h"

#include <cups/cups.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/ScratchDir.h"
#include "support/Subprocess.h"

extern char **environ;

namespace chroma_test {

namespace {

const char kCupsd[] = "/usr/sbin/cupsd";
const char kCupsExec[] = "/usr/lib/cups/daemon/cups-exec";
// CUPS's own filters (pstops, pdftops, texttopdf, ...), which queues chain
// before a filter of ours, and its backends (socket, lpd, ipp, ...).
const char kSystemFilters[] = "/usr/lib/cups/filter";
const char kSystemBackends[] = "/usr/lib/cups/backend";
const char kSystemServerBin[] = "/usr/lib/cups";

void Sleep(int milliseconds) {
  struct timespec ts = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

int Fail(std::string *error, const std::string &text, int status) {
  if (error)
    *error = text;
  return status ? status : EIO;
}

int MakeDir(const std::string &path, mode_t mode) {
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
    return errno;
  return chmod(path.c_str(), mode) == 0 ? 0 : errno;
}

// A connection to the daemon's socket, closed on scope exit.
class Connection {
 public:
  explicit Connection(const std::string &socket)
      : http_(httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr)) {}
  ~Connection() {
    if (http_)
      httpClose(http_);
  }
  http_t *get() const { return http_; }

 private:
  http_t *http_;
};

// Links every program of one of the system's CUPS directories into dir.
int LinkPrograms(const char *systemDir, const std::string &dir) {
  DIR *filters = opendir(systemDir);
  if (!filters)
    return errno;
  int rc = 0;
  while (struct dirent *entry = readdir(filters)) {
    if (entry->d_name[0] == '.')
      continue;
    std::string source = std::string(systemDir) + "/" + entry->d_name;
    if (symlink(source.c_str(), (dir + "/" + entry->d_name).c_str()) != 0) {
      rc = errno;
      break;
    }
  }
  closedir(filters);
  return rc;
}

}  // namespace

CupsServer::CupsServer(const std::string &logLevel) : logLevel_(logLevel) {}

CupsServer::~CupsServer() { stop(); }

std::string CupsServer::Unavailable() {
  if (access(kCupsd, X_OK) != 0)
    return std::string(kCupsd) + " is not installed (package cups-daemon)";
  if (access(kCupsExec, X_OK) != 0)
    return std::string(kCupsExec) + " is not installed (package cups-daemon)";
  if (access("/usr/sbin/lpadmin", X_OK) != 0)
    return "/usr/sbin/lpadmin is not installed (package cups-client)";
  return "";
}

const std::string &CupsServer::dir() const {
  static const std::string none;
  return scratch_ ? scratch_->path() : none;
}

std::string CupsServer::socketPath() const { return dir() + "/cups.sock"; }

std::string CupsServer::outputPath(const std::string &queue) const { return dir() + "/out/" + queue + ".prn"; }

int CupsServer::Configure(const std::string &d, const CupsdSettings &settings, std::string *error) {
  // As root, filters run as lp: every directory on their way must be
  // traversable. As a normal user, cupsd and its filters run as that user.
  const struct {
    const char *name;
    mode_t mode;
  } dirs[] = {{"etc", 0755},       {"etc/ppd", 0755}, {"etc/ssl", 0700},   {"serverbin", 0755},
              {"serverbin/daemon", 0755}, {"serverbin/filter", 0755}, {"serverbin/backend", 0755},
              {"spool", 0710},     {"tmp", 01777},    {"cache", 0755},     {"state", 0755},
              {"log", 0755},       {"out", 0777}};
  if (int rc = MakeDir(d, 0755))
    return Fail(error, "cannot create " + d + ": " + strerror(rc), rc);
  for (const auto &entry : dirs) {
    if (int rc = MakeDir(d + "/" + entry.name, entry.mode))
      return Fail(error, "cannot create " + d + "/" + entry.name + ": " + strerror(rc), rc);
  }
  if (!settings.systemServerBin) {
    if (symlink(kCupsExec, (d + "/serverbin/daemon/cups-exec").c_str()) != 0)
      return Fail(error, std::string("cannot link cups-exec: ") + strerror(errno), errno);
    if (int rc = LinkPrograms(kSystemFilters, d + "/serverbin/filter"))
      return Fail(error, std::string("cannot link the filters of ") + kSystemFilters + ": " + strerror(rc), rc);
    if (int rc = LinkPrograms(kSystemBackends, d + "/serverbin/backend"))
      return Fail(error, std::string("cannot link the backends of ") + kSystemBackends + ": " + strerror(rc), rc);
  }

  std::string user = "lp", group = "lp", systemGroup = "root";
  if (geteuid() != 0) {
    const struct passwd *pw = getpwuid(geteuid());
    const struct group *gr = getgrgid(getegid());
    if (!pw || !gr)
      return Fail(error, "the user or group running the test has no name", ENOENT);
    user = pw->pw_name;
    group = systemGroup = gr->gr_name;
  }
  const std::string files =
      "ServerRoot " + d + "/etc\n"
      "ServerBin " + (settings.systemServerBin ? std::string(kSystemServerBin) : d + "/serverbin") + "\n"
      "RequestRoot " + d + "/spool\n"
      "TempDir " + d + "/tmp\n"
      "CacheDir " + d + "/cache\n"
      "StateDir " + d + "/state\n"
      "AccessLog " + d + "/log/access_log\n"
      "ErrorLog " + d + "/log/error_log\n"
      "PageLog " + d + "/log/page_log\n"
      "Printcap " + d + "/printcap\n"
      "FileDevice Yes\n"
      "SystemGroup " + systemGroup + "\n"
      "User " + user + "\n"
      "Group " + group + "\n";
  const std::string conf =
      "LogLevel " + settings.logLevel + "\n"
      "MaxLogSize 0\n"
      "Listen " + d + "/cups.sock\n"
      "Browsing No\n"
      "WebInterface No\n"
      "DefaultAuthType None\n"
      "ErrorPolicy abort-job\n"
      "JobRetryLimit 0\n"
      "PreserveJobHistory Yes\n"
      "<Location />\n"
      "  Order allow,deny\n"
      "  Allow all\n"
      "</Location>\n"
      "<Policy default>\n"
      "  <Limit All>\n"
      "    Order deny,allow\n"
      "    Allow all\n"
      "  </Limit>\n"
      "</Policy>\n";
  if (int rc = WriteFile(d + "/etc/cups-files.conf", files))
    return Fail(error, std::string("cannot write cups-files.conf: ") + strerror(rc), rc);
  if (int rc = WriteFile(d + "/etc/cupsd.conf", conf))
    return Fail(error, std::string("cannot write cupsd.conf: ") + strerror(rc), rc);
  return 0;
}

int CupsServer::start(std::string *error) {
  if (pid_ > 0)
    return Fail(error, "cupsd already running", EBUSY);
  std::string why = Unavailable();
  if (!why.empty())
    return Fail(error, why, ENOTSUP);

  // The socket's path must fit a sockaddr_un (108 bytes): a long $TMPDIR
  // gives way to /tmp.
  scratch_.reset(new ScratchDir("chroma-cupsd", 0755));
  if (scratch_->ok() && socketPath().size() >= 100)
    scratch_.reset(new ScratchDir("chroma-cupsd", 0755, "/tmp"));
  if (!scratch_->ok())
    return Fail(error, std::string("cannot create a scratch directory: ") + strerror(errno), errno);
  CupsdSettings settings;
  settings.logLevel = logLevel_;
  if (int rc = Configure(dir(), settings, error))
    return rc;

  // cupsd -f stays in the foreground as our child; its own output goes to a file.
  const std::string d = dir();
  int out = open((d + "/log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0)
    return Fail(error, std::string("cannot create the cupsd output log: ") + strerror(errno), errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, out, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGUSR1})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string conf = d + "/etc/cupsd.conf", files = d + "/etc/cups-files.conf";
  char *argv[] = {const_cast<char *>(kCupsd), const_cast<char *>("-f"), const_cast<char *>("-c"), &conf[0],
                  const_cast<char *>("-s"), &files[0], nullptr};
  int rc = posix_spawn(&pid_, kCupsd, &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(out);
  if (rc != 0) {
    pid_ = -1;
    return Fail(error, std::string("cannot start cupsd: ") + strerror(rc), rc);
  }
  return waitUntilReady(20, error);
}

int CupsServer::waitUntilReady(int timeoutSeconds, std::string *error) {
  double deadline = Now() + timeoutSeconds;
  while (Now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::string out;
      ReadFile(dir() + "/log/cupsd.out", &out);
      return Fail(error, "cupsd exited at start:\n" + out + errorLog(), ECHILD);
    }
    if (access(socketPath().c_str(), F_OK) == 0) {
      Connection http(socketPath());
      if (http.get()) {
        // Any IPP answer will do ("not found" while there are no queues).
        ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ipp_t *response = cupsDoRequest(http.get(), request, "/");
        bool ok = response != nullptr;
        ippDelete(response);
        if (ok)
          return 0;
      }
    }
    Sleep(50);
  }
  return Fail(error, "cupsd did not answer within " + std::to_string(timeoutSeconds) + " s:\n" + errorLog(),
              ETIMEDOUT);
}

void CupsServer::stop() {
  if (pid_ <= 0)
    return;
  kill(pid_, SIGTERM);
  int status = 0;
  double deadline = Now() + 10;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    Sleep(20);
  }
  pid_ = -1;
}

int CupsServer::InstallFilter(const std::string &d, const std::string &program, const std::string &name,
                              std::string *error) {
  std::string data;
  if (int rc = ReadFile(program, &data))
    return Fail(error, "cannot read " + program + ": " + strerror(rc), rc);
  // A system filter of that name is only linked here: replace the link, not
  // the program it points to.
  std::string target = d + "/serverbin/filter/" + name;
  if (unlink(target.c_str()) != 0 && errno != ENOENT)
    return Fail(error, "cannot replace " + target + ": " + strerror(errno), errno);
  if (int rc = WriteFile(target, data, 0755))
    return Fail(error, "cannot write " + target + ": " + strerror(rc), rc);
  if (chmod(target.c_str(), 0755) != 0)
    return Fail(error, "cannot make " + target + " executable: " + strerror(errno), errno);
  // cupsd as root runs only root-owned programs.
  if (geteuid() == 0 && chown(target.c_str(), 0, 0) != 0)
    return Fail(error, "cannot make " + target + " root-owned: " + strerror(errno), errno);
  return 0;
}

int CupsServer::installFilter(const std::string &program, const std::string &name, std::string *error) {
  return InstallFilter(dir(), program, name, error);
}

int CupsServer::addQueue(const std::string &name, const std::string &ppdPath, std::string *error,
                         const std::string &deviceUri) {
  RunOptions run;
  run.timeoutSeconds = 60;
  ProcessResult result;
  int rc = RunProcess({"/usr/sbin/lpadmin", "-h", socketPath(), "-p", name, "-E", "-v",
                       deviceUri.empty() ? "file://" + outputPath(name) : deviceUri,
                       "-P", ppdPath},
                      run, &result);
  if (rc != 0)
    return Fail(error, std::string("cannot run lpadmin: ") + strerror(rc), rc);
  if (result.exitStatus != 0)
    return Fail(error, "lpadmin failed: " + Describe(result) + errorLog(), EIO);
  return 0;
}

int CupsServer::submitJob(const std::string &queue, const std::string &file, const JobOptions &options, int *jobId,
                          std::string *error) {
  *jobId = 0;
  Connection http(socketPath());
  if (!http.get())
    return Fail(error, "cannot connect to " + socketPath(), ECONNREFUSED);
  cups_option_t *list = nullptr;
  int count = 0;
  for (const auto &option : options)
    count = cupsAddOption(option.first.c_str(), option.second.c_str(), count, &list);
  *jobId = cupsPrintFile2(http.get(), queue.c_str(), file.c_str(), "chroma test job", count, list);
  cupsFreeOptions(count, list);
  if (*jobId <= 0)
    return Fail(error, std::string("job refused: ") + cupsLastErrorString(), EIO);
  return 0;
}

namespace {

// The scheduler's answer to Get-Job-Attributes for the job (the attributes
// named, or all), or nullptr; the caller deletes it.
ipp_t *GetJobAttributes(http_t *http, int jobId, const char *requested) {
  ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, requested);
  return cupsDoRequest(http, request, "/");
}

int StateOf(http_t *http, int jobId) {
  ipp_t *response = GetJobAttributes(http, jobId, "job-state");
  ipp_attribute_t *attr = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
  int state = attr ? ippGetInteger(attr, 0) : 0;
  ippDelete(response);
  return state;
}

}  // namespace

std::map<std::string, std::string> CupsServer::jobAttributes(int jobId, std::map<std::string, std::string> *tags) const {
  std::map<std::string, std::string> out;
  Connection http(socketPath());
  if (!http.get())
    return out;
  ipp_t *response = GetJobAttributes(http.get(), jobId, "all");
  if (response && ippGetStatusCode(response) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    ippDelete(response);
    return out;
  }
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    // The operation's own attributes (charset, language) are not the job's.
    if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB)
      continue;
    size_t size = ippAttributeString(a, nullptr, 0) + 1;
    std::string text(size, '\0');
    ippAttributeString(a, &text[0], size);
    text.resize(size - 1);
    out[ippGetName(a)] = text;
    if (tags)
      (*tags)[ippGetName(a)] = ippTagString(ippGetValueTag(a));
  }
  ippDelete(response);
  return out;
}

int CupsServer::jobState(int jobId) const {
  Connection http(socketPath());
  return http.get() ? StateOf(http.get(), jobId) : 0;
}

int CupsServer::waitForJob(int jobId, int timeoutSeconds, int *state, std::string *error) {
  *state = 0;
  double deadline = Now() + timeoutSeconds;
  Connection http(socketPath());
  if (!http.get())
    return Fail(error, "cannot connect to " + socketPath(), ECONNREFUSED);
  while (Now() < deadline) {
    *state = StateOf(http.get(), jobId);
    if (*state >= kJobStopped)
      return 0;
    Sleep(50);
  }
  return Fail(error, "job " + std::to_string(jobId) + " still in state " + std::to_string(*state) + " after " +
                         std::to_string(timeoutSeconds) + " s:\n" + errorLog(),
              ETIMEDOUT);
}

std::string CupsServer::errorLog() const {
  std::string log;
  ReadFile(dir() + "/log/error_log", &log);
  return log;
}

}  // namespace chroma_test
