// Launch Services: starting an application bundle as a process of its own,
// or sending the reopen event to the one that already runs.
#include <Carbon/LaunchServices.h>

#include "Carbon/AppRegistry.h"
#include "Carbon/AppleEventsInternal.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace {

using carbon::ProcessStamp;

// The executable a bundle names: Contents/MacOS/ + CFBundleExecutable.
OSStatus FindExecutable(const std::string &bundlePath, std::string *executable) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8 *>(bundlePath.c_str()),
                                                         static_cast<CFIndex>(bundlePath.size()), true);
  CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
  if (url) CFRelease(url);
  struct stat st;
  if (!bundle || stat((bundlePath + "/Contents/Info.plist").c_str(), &st) != 0) {
    if (bundle) CFRelease(bundle);
    return kLSNotAnApplicationErr;
  }
  CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("CFBundleExecutable"));
  char name[NAME_MAX + 1];
  bool named = value && CFGetTypeID(value) == CFStringGetTypeID() &&
               CFStringGetCString(static_cast<CFStringRef>(value), name, sizeof name, kCFStringEncodingUTF8);
  CFRelease(bundle);
  // A name, not a path: it must stay inside Contents/MacOS.
  if (!named || !name[0] || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
    return kLSNoExecutableErr;
  *executable = bundlePath + "/Contents/MacOS/" + name;
  if (stat(executable->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kLSNoExecutableErr;
  if (access(executable->c_str(), X_OK) != 0) return kLSNoLaunchPermissionErr;
  return noErr;
}

// The bundle an FSRef names, if it is still the same folder.
OSStatus BundleOfRef(const FSRef *ref, std::string *bundlePath) {
  if (memchr(ref->path, '\0', sizeof ref->path) == nullptr || ref->path[0] != '/') return paramErr;
  struct stat st;
  const char *path = reinterpret_cast<const char *>(ref->path);
  if (stat(path, &st) != 0 || static_cast<UInt64>(st.st_dev) != ref->device ||
      static_cast<UInt64>(st.st_ino) != ref->inode)
    return kLSApplicationNotFoundErr;
  if (!S_ISDIR(st.st_mode)) return kLSNotAnApplicationErr;
  *bundlePath = path;
  return noErr;
}

// The new process's environment: ours, with CFProcessPath and the
// inherited socket set and any earlier values of both dropped.
std::vector<std::string> ChildEnvironment(const std::string &executable, int socketFD, const std::string &socketPath) {
  const std::string processPath = "CFProcessPath=";
  const std::string socketVariable = std::string(carbon::kInheritedSocketVariable) + "=";
  std::vector<std::string> env;
  for (char **e = environ; e && *e; ++e) {
    if (std::strncmp(*e, processPath.c_str(), processPath.size()) == 0) continue;
    if (std::strncmp(*e, socketVariable.c_str(), socketVariable.size()) == 0) continue;
    env.emplace_back(*e);
  }
  env.push_back(processPath + executable);
  env.push_back(socketVariable + std::to_string(socketFD) + ":" + socketPath);
  return env;
}

// What the forked processes report through the status pipe.
struct Report {
  int kind;   // kReportPid or kReportExecFailed
  int value;  // the process id, or errno
};
constexpr int kReportPid = 1;
constexpr int kReportExecFailed = 2;

// How long the keeper watches a new process for its end (longer than any
// caller waits for an application to come up), and the most of its error
// output the record keeps.
constexpr long kWatchMilliseconds = 60000;
constexpr long kWatchStepMilliseconds = 100;
constexpr size_t kTailBytes = 1024;

// The end record's two paths, made before the fork: the keeper, a copy of
// a threaded process, may only make async-signal-safe calls.
struct EndRecordPaths {
  char temporary[PATH_MAX];
  char final[PATH_MAX];
};

// Writes all of the bytes, again after an interruption; what could not go
// is dropped (the keeper's error output may be gone).
void WriteAll(int fd, const char *bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

// The decimal digits of a non-negative number, after text (no stdio here).
size_t AppendNumber(char *text, size_t at, long value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < sizeof digits);
  while (n > 0) text[at++] = digits[--n];
  return at;
}

// The keeper's record of how the process ended: "exit N" or "signal N",
// then its last error output, written beside and renamed into place.
void WriteEndRecord(const EndRecordPaths &paths, int status, const char *tail, size_t tailSize) {
  char head[64];
  size_t at = 0;
  const char *kind = WIFSIGNALED(status) ? "signal " : "exit ";
  for (const char *c = kind; *c; ++c) head[at++] = *c;
  at = AppendNumber(head, at, WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  head[at++] = '\n';
  int fd = open(paths.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  WriteAll(fd, head, at);
  WriteAll(fd, tail, tailSize);
  close(fd);
  if (rename(paths.temporary, paths.final) != 0) unlink(paths.temporary);
}

// Passes bytes of the process's error output on to the caller's, keeping
// the last kTailBytes of it.
void PassOn(const char *bytes, size_t size, char *tail, size_t *tailSize) {
  WriteAll(STDERR_FILENO, bytes, size);
  size_t take = size < kTailBytes ? size : kTailBytes;
  size_t keep = *tailSize + take > kTailBytes ? kTailBytes - take : *tailSize;
  std::memmove(tail, tail + *tailSize - keep, keep);
  std::memcpy(tail + keep, bytes + size - take, take);
  *tailSize = keep + take;
}

long MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// The new process's side of a launch, from fork to exec: a session of its
// own, standard input from /dev/null, error output to errorFD unless it is
// -1, and nothing of the caller's but its standard output, that error output
// and the Apple-event socket; no signal blocked, SIGPIPE as by default.
// Returns only when the exec failed, with its errno. Async-signal-safe calls
// only.
int ExecApplication(int devNull, int errorFD, int socketFD, char *const argv[], char *const envp[]) {
  setsid();
  dup2(devNull, STDIN_FILENO);
  if (errorFD >= 0) dup2(errorFD, STDERR_FILENO);
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  fcntl(socketFD, F_SETFD, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  execve(argv[0], argv, envp);
  return errno;
}

// The keeper: the new process's parent for its first minute. It passes the
// process's error output on to the caller's, keeping the last of it, and
// records how the process ended if it ends meanwhile. Then the rest of the
// error output is left to cat (a process of a few pages in place of this
// copy of the caller), or the keeper ends once nothing is left to pass on.
// Async-signal-safe calls only.
[[noreturn]] void Keep(pid_t process, int errorRead, const EndRecordPaths &paths) {
  signal(SIGPIPE, SIG_IGN);
  char tail[kTailBytes];
  size_t tailSize = 0;
  bool closed = false;
  const long deadline = MonotonicMilliseconds() + kWatchMilliseconds;
  for (;;) {
    if (!closed) {
      struct pollfd wait = {errorRead, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>(kWatchStepMilliseconds)) > 0) {
        char bytes[4096];
        ssize_t n = read(errorRead, bytes, sizeof bytes);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) closed = true;
        if (n > 0) PassOn(bytes, static_cast<size_t>(n), tail, &tailSize);
      }
    } else {
      // Its error output went elsewhere: only its end is waited for.
      struct timespec pause = {0, kWatchStepMilliseconds * 1000000L};
      nanosleep(&pause, nullptr);
    }
    int status = 0;
    pid_t done = waitpid(process, &status, WNOHANG);
    if (done == process) {
      // What it wrote up to its end is in the pipe now: the last of it
      // goes with the record.
      for (;;) {
        struct pollfd more = {errorRead, POLLIN, 0};
        if (closed || poll(&more, 1, 0) <= 0) break;
        char bytes[4096];
        ssize_t n = read(errorRead, bytes, sizeof bytes);
        if (n <= 0) {
          closed = n == 0;
          break;
        }
        PassOn(bytes, static_cast<size_t>(n), tail, &tailSize);
      }
      WriteEndRecord(paths, status, tail, tailSize);
      break;
    }
    if ((done < 0 && errno != EINTR) || MonotonicMilliseconds() >= deadline) break;
  }
  if (closed) _exit(0);
  // The process runs on (or what it started holds its error output): cat
  // passes the rest on until the last writer has gone.
  dup2(errorRead, STDIN_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  char cat[] = "/bin/cat";
  char *argv[] = {cat, nullptr};
  char *envp[] = {nullptr};
  execve(cat, argv, envp);
  char bytes[4096];
  ssize_t n;
  while ((n = read(errorRead, bytes, sizeof bytes)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    WriteAll(STDERR_FILENO, bytes, static_cast<size_t>(n));
  }
  _exit(0);
}

// Starts the executable in a session of its own, under a keeper (Keep) that
// init adopts, so that it outlives the caller and never waits as its
// zombie; without the keeper (keep false) the process itself is adopted.
// Returns 0 and the process id, or the errno of the failed start.
int Spawn(const std::string &executable, const std::vector<std::string> &env, int socketFD,
          const EndRecordPaths &paths, bool keep, pid_t *pid) {
  std::vector<char *> argv{const_cast<char *>(executable.c_str()), nullptr};
  std::vector<char *> envp;
  for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (devNull < 0) return errno;
  int pipeFD[2];
  if (pipe2(pipeFD, O_CLOEXEC) != 0) {
    int error = errno;
    close(devNull);
    return error;
  }
  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) {
    int error = errno;
    close(devNull);
    close(pipeFD[0]);
    close(pipeFD[1]);
    return error;
  }
  pid_t child = fork();
  if (child == 0 && !keep) {
    // Only async-signal-safe calls from here to exec. The new process
    // comes to the caller, a subreaper, which tells its end itself.
    pid_t process = fork();
    if (process == 0) {
      Report failed{kReportExecFailed, ExecApplication(devNull, -1, socketFD, argv.data(), envp.data())};
      ssize_t n = write(pipeFD[1], &failed, sizeof failed);
      (void)n;
      _exit(127);
    }
    Report started{process > 0 ? kReportPid : kReportExecFailed, process > 0 ? process : errno};
    ssize_t n = write(pipeFD[1], &started, sizeof started);
    (void)n;
    _exit(0);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here to exec.
    pid_t keeper = fork();
    if (keeper == 0) {
      setsid();
      // The caller may ignore its children's ends; the keeper waits for its one.
      signal(SIGCHLD, SIG_DFL);
      // The new process tells an exec that failed through a pipe that its
      // exec closes (posix_spawn does the same): the keeper reports either
      // its id or the failure, and keeps nothing of a process that never ran.
      int execPipe[2];
      if (pipe2(execPipe, O_CLOEXEC) != 0) {
        Report failed{kReportExecFailed, errno};
        ssize_t n = write(pipeFD[1], &failed, sizeof failed);
        (void)n;
        _exit(0);
      }
      pid_t process = fork();
      if (process == 0) {
        int error = ExecApplication(devNull, errorPipe[1], socketFD, argv.data(), envp.data());
        ssize_t n = write(execPipe[1], &error, sizeof error);
        (void)n;
        _exit(127);
      }
      close(execPipe[1]);
      int execError = process < 0 ? errno : 0;
      if (process > 0) {
        ssize_t n;
        while ((n = read(execPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (n <= 0) execError = 0;
        else if (!execError) execError = EIO;
      }
      close(execPipe[0]);
      Report started{execError ? kReportExecFailed : kReportPid, execError ? execError : process};
      ssize_t n = write(pipeFD[1], &started, sizeof started);
      (void)n;
      if (execError && process > 0) {
        int status;
        while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
        }
      }
      // The keeper holds nothing of the caller's but its error output and
      // the read end of the new process's: the caller reads its report to
      // the end, and the new process's error output ends with the process.
      close(pipeFD[1]);
      close(pipeFD[0]);
      close(errorPipe[1]);
      close(devNull);
      if (socketFD != errorPipe[0]) close(socketFD);
      if (execError) _exit(0);
      int errorRead = errorPipe[0];
      if (errorRead != 3 && dup2(errorRead, 3) == 3) {
        close(errorRead);
        errorRead = 3;
      }
      if (errorRead == 3) syscall(SYS_close_range, 4u, ~0u, 0u);
      Keep(process, errorRead, paths);
    }
    if (keeper < 0) {
      Report failed{kReportExecFailed, errno};
      ssize_t n = write(pipeFD[1], &failed, sizeof failed);
      (void)n;
    }
    _exit(0);
  }
  int error = child < 0 ? errno : 0;
  close(pipeFD[1]);
  close(errorPipe[0]);
  close(errorPipe[1]);
  close(devNull);
  if (child > 0) {
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Read until every writer is gone: the child has exited, and the keeper
  // has reported the new process's id or its failed exec and closed its end
  // (the new process's copy closes on exec).
  pid_t started = 0;
  Report r;
  ssize_t n;
  while ((n = read(pipeFD[0], &r, sizeof r)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof r)) break;
    if (r.kind == kReportPid) started = r.value;
    if (r.kind == kReportExecFailed) error = r.value ? r.value : EIO;
  }
  close(pipeFD[0]);
  if (!error && started <= 0) error = ECHILD;
  *pid = started;
  return error;
}

OSStatus StatusOfExecError(int error) {
  if (error == EACCES || error == EPERM) return kLSNoLaunchPermissionErr;
  if (error == ENOENT || error == ENOTDIR) return kLSNoExecutableErr;
  return kLSUnknownErr;
}

// ---------------------------------------------------------------- end records
// Where each process this process launched has its end recorded by its
// keeper: "end-<random>" in the user's launch folder, read (and removed)
// by LSCopyProcessEnd. Records nobody read are removed after an hour.
constexpr long kEndRecordSeconds = 3600;
std::mutex gEndRecordsMutex;
std::vector<std::pair<pid_t, std::string>> gEndRecords;

void RemoveOldEndRecords(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  const time_t now = time(nullptr);
  while (dirent *e = readdir(dir)) {
    if (std::strncmp(e->d_name, "end-", 4) != 0) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kEndRecordSeconds)
      unlink(path.c_str());
  }
  closedir(dir);
}

std::string NewEndRecordPath() {
  const std::string folder = carbon::UserLaunchFolder();
  if (folder.empty()) return std::string();
  RemoveOldEndRecords(folder);
  unsigned char random[12];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::string();
  char name[40] = "/end-";
  for (size_t i = 0; i < sizeof random; ++i) std::snprintf(name + 5 + 2 * i, 3, "%02x", random[i]);
  return folder + name;
}

void NoteEndRecord(pid_t pid, const std::string &path) {
  std::lock_guard<std::mutex> guard(gEndRecordsMutex);
  for (auto &noted : gEndRecords) {
    if (noted.first == pid) {
      unlink(noted.second.c_str());
      noted.second = path;
      return;
    }
  }
  gEndRecords.emplace_back(pid, path);
}

// Sends the reopen event, with the parameters of the initial event, to the
// running application. An application that does not serve Apple events
// keeps the message unread; nothing else is done to bring it forward.
void Reopen(const carbon::RunningApp &app, const AppleEvent *initialEvent) {
  std::vector<UInt8> message;
  if (carbon::EncodeAppleEventAs(initialEvent, kCoreEventClass, kAEReopenApplication, &message))
    carbon::SendMessageToSocket(app.socketPath, message);
}

// Starts a new process of the bundle with its Apple-event socket, the
// initial event waiting in it as the first message.
OSStatus Launch(const std::string &bundlePath, const std::string &executable, const AppleEvent *initialEvent,
                pid_t *pid) {
  std::vector<UInt8> message;
  if (initialEvent && !carbon::EncodeAppleEvent(initialEvent, &message)) return paramErr;
  std::string socketPath;
  int socketFD = carbon::CreateListeningSocket(&socketPath);
  if (socketFD < 0) return kLSServerCommunicationErr;
  EndRecordPaths paths;
  std::string record = NewEndRecordPath();
  if (record.empty() || record.size() + 5 > sizeof paths.final) {
    close(socketFD);
    unlink(socketPath.c_str());
    return kLSServerCommunicationErr;
  }
  std::snprintf(paths.final, sizeof paths.final, "%s", record.c_str());
  std::snprintf(paths.temporary, sizeof paths.temporary, "%s.new", record.c_str());
  // A caller that made itself a subreaper gets the new process as its own
  // child, and with it the process's end: no keeper comes in between.
  int subreaper = 0;
  const bool keep = prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || !subreaper;
  int error = Spawn(executable, ChildEnvironment(executable, socketFD, socketPath), socketFD, paths, keep, pid);
  if (!error && keep) NoteEndRecord(*pid, record);
  // The new process owns the socket now; the initial event is the first
  // connection it will accept.
  close(socketFD);
  if (error) {
    unlink(socketPath.c_str());
    return StatusOfExecError(error);
  }
  ProcessStamp stamp;
  if (!carbon::ReadProcessStamp(*pid, &stamp)) {
    // Started and already ended: nobody is left to find or to listen.
    unlink(socketPath.c_str());
    return noErr;
  }
  carbon::NoteLaunchedProcess(stamp);
  if (!message.empty() && carbon::SendMessageToSocket(socketPath, message) != 0)
    std::fprintf(stderr, "Launch Services: the initial event could not be sent to %s\n", executable.c_str());
  carbon::RegisterRunningApp(bundlePath, stamp, socketPath);
  return noErr;
}

}  // namespace

// ---------------------------------------------------------------- LSOpenApplication
OSStatus LSOpenApplication(const LSApplicationParameters *appParams, ProcessSerialNumber *outPSN) {
  if (outPSN) *outPSN = ProcessSerialNumber{0, 0};
  if (!appParams || appParams->version != 0 || !appParams->application || appParams->environment ||
      appParams->argv)
    return paramErr;
  if (appParams->initialEvent && appParams->initialEvent->descriptorType != typeAppleEvent) return paramErr;
  std::string bundlePath, executable;
  OSStatus status = BundleOfRef(appParams->application, &bundlePath);
  if (status == noErr) status = FindExecutable(bundlePath, &executable);
  if (status != noErr) return status;

  carbon::LaunchLock lock;
  carbon::RunningApp running;
  pid_t pid = 0;
  if (!(appParams->flags & kLSLaunchNewInstance) && carbon::FindRunningApp(bundlePath, &running)) {
    Reopen(running, appParams->initialEvent);
    pid = running.stamp.pid;
  } else {
    status = Launch(bundlePath, executable, appParams->initialEvent, &pid);
    if (status != noErr) return status;
  }
  if (outPSN) *outPSN = ProcessSerialNumber{0, static_cast<UInt32>(pid)};
  return noErr;
}

// ---------------------------------------------------------------- LSCopyProcessEnd
OSStatus LSCopyProcessEnd(const ProcessSerialNumber *psn, SInt32 *endKind, SInt32 *value, CFStringRef *lastErrorLine) {
  if (endKind) *endKind = 0;
  if (value) *value = 0;
  if (lastErrorLine) *lastErrorLine = nullptr;
  if (!psn || psn->highLongOfPSN != 0 || psn->lowLongOfPSN == 0) return paramErr;
  const pid_t pid = static_cast<pid_t>(psn->lowLongOfPSN);
  std::string path;
  {
    std::lock_guard<std::mutex> guard(gEndRecordsMutex);
    for (const auto &noted : gEndRecords)
      if (noted.first == pid) path = noted.second;
  }
  if (path.empty() || GetProcessInformation(psn, nullptr) == noErr) return procNotFound;
  // The keeper looks at its process every tenth of a second: the record of
  // a process that has just ended may be a moment away.
  int fd = -1;
  for (int tries = 0; tries < 50 && (fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0; ++tries) {
    struct timespec pause = {0, 20 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (fd < 0) return procNotFound;
  char text[kTailBytes + 64 + 1];
  ssize_t size = 0, n;
  while (size < static_cast<ssize_t>(sizeof text - 1) &&
         (n = read(fd, text + size, sizeof text - 1 - static_cast<size_t>(size))) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    size += n;
  }
  close(fd);
  unlink(path.c_str());
  {
    std::lock_guard<std::mutex> guard(gEndRecordsMutex);
    for (auto it = gEndRecords.begin(); it != gEndRecords.end(); ++it) {
      if (it->first == pid) {
        gEndRecords.erase(it);
        break;
      }
    }
  }
  text[size] = '\0';
  const char *newline = std::strchr(text, '\n');
  if (!newline) return procNotFound;
  SInt32 kind = 0;
  const char *number = nullptr;
  if (std::strncmp(text, "exit ", 5) == 0) {
    kind = kLSProcessEndExited;
    number = text + 5;
  } else if (std::strncmp(text, "signal ", 7) == 0) {
    kind = kLSProcessEndSignaled;
    number = text + 7;
  } else {
    return procNotFound;
  }
  if (endKind) *endKind = kind;
  if (value) *value = static_cast<SInt32>(std::strtol(number, nullptr, 10));
  if (lastErrorLine) {
    // The last line with something in it, without its line end.
    const char *begin = newline + 1, *end = text + size;
    while (end > begin && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) --end;
    const char *start = end;
    while (start > begin && start[-1] != '\n') --start;
    if (end > start) {
      CFStringRef line = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(start),
                                                 end - start, kCFStringEncodingUTF8, false);
      if (!line)
        line = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(start), end - start,
                                       kCFStringEncodingISOLatin1, false);
      *lastErrorLine = line;
    }
  }
  return noErr;
}
