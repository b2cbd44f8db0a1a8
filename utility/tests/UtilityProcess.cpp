// The utility as the printing system opens it.
#include "UtilityProcess.h"

#include <Carbon/Carbon.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/ScratchDir.h"

namespace {

long NowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void Pause() { usleep(20 * 1000); }

size_t Occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

// In the opener: what Launch Services is asked for.
int RunOpener(const std::string &bundle, const std::string *printer) {
  AppleEvent event;
  AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID, &event);
  if (printer) AEPutParamPtr(&event, keyAEPrinterName, typeUTF8Text, printer->data(), static_cast<Size>(printer->size()));
  FSRef ref;
  std::memset(&ref, 0, sizeof ref);
  FSPathMakeRef(reinterpret_cast<const UInt8 *>(bundle.c_str()), &ref, nullptr);
  LSApplicationParameters params = {0, kLSLaunchDefaults, &ref, nullptr, nullptr, nullptr, &event};
  ProcessSerialNumber psn = {0, 0};
  OSStatus status = LSOpenApplication(&params, &psn);
  AEDisposeDesc(&event);
  // The process id for the test, on descriptor 3.
  std::string pid = std::to_string(status == noErr ? psn.lowLongOfPSN : 0) + "\n";
  (void)!write(3, pid.data(), pid.size());
  return status == noErr ? 0 : 1;
}

// A child of this process (adopted from an opener) whose program lies in
// the folder; 0 when there is none.
pid_t AdoptedUtility(const std::string &folder) {
  DIR *proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (struct dirent *entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0) continue;
    std::string stat;
    chroma_test::ReadFile("/proc/" + std::to_string(pid) + "/stat", &stat);
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != getpid()) continue;
    char exe[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) continue;
    exe[n] = '\0';
    if (std::string(exe).compare(0, folder.size(), folder) == 0) found = pid;
  }
  closedir(proc);
  return found;
}

}  // namespace

UtilityProcess::UtilityProcess(const std::string &bundle, const std::string &display)
    : bundle_(bundle), display_(display) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

UtilityProcess::~UtilityProcess() {
  if (pid_ > 0 && running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int UtilityProcess::open(const std::string *printer, const OpenOptions &options) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return -1;
  pid_t opener = fork();
  if (opener < 0) return -1;
  if (opener == 0) {
    // Standard output and error to the logs, the pid pipe on descriptor 3.
    int out = ::open((logs_.path() + "/out.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int err = ::open((logs_.path() + "/err.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    setenv("LANGUAGE", "en", 1);  // unless the options name another
    for (const std::string &assignment : options.environment) putenv(strdup(assignment.c_str()));
    if (options.honourFilePermissions)
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    if (options.honourFilePermissions && geteuid() == 0) {
      // Dropped from the bounding set, the capabilities are gone from every
      // program started from here on; this process drops its own as well.
      struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
      struct __user_cap_data_struct data[2] = {};
      syscall(SYS_capget, &header, data);
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[0].effective &= ~(1u << cap);
        data[0].permitted &= ~(1u << cap);
      }
      syscall(SYS_capset, &header, data);
    }
    // With a printer: the printing system's opener, chroma-open-utility.
    // Without one (the utility opened by hand): Launch Services from here.
    if (printer) {
      execl(CHROMA_OPEN_UTILITY_PATH, "chroma-open-utility", bundle_.c_str(), printer->c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    dup2(report[1], 3);
    // A subreaper as chroma-open-utility is: Launch Services gives it the
    // utility as its own child, which comes to this test when it ends.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    _exit(RunOpener(bundle_, nullptr));
  }
  close(report[1]);
  std::string reported;
  char buffer[64];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    reported.append(buffer, static_cast<size_t>(got));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(opener, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t pid = static_cast<pid_t>(std::atol(reported.c_str()));
  if (pid <= 0) pid = AdoptedUtility(bundle_ + "/Contents/MacOS/");
  if (pid > 0 && pid_ <= 0) pid_ = pid;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string UtilityProcess::out() const {
  std::string text;
  chroma_test::ReadFile(logs_.path() + "/out.log", &text);
  return text;
}

std::string UtilityProcess::err() const {
  std::string text;
  chroma_test::ReadFile(logs_.path() + "/err.log", &text);
  return text;
}

bool UtilityProcess::waitForOutput(const std::string &text, int count, int timeoutMs) const {
  for (long end = NowMs() + timeoutMs;; Pause()) {
    if (Occurrences(out(), text) >= static_cast<size_t>(count)) return true;
    if (NowMs() > end) return false;
  }
}

bool UtilityProcess::running() const {
  if (pid_ <= 0) return false;
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  // WNOWAIT: looks without reaping.
  if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == 0;
}

int UtilityProcess::waitForExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  for (long end = NowMs() + timeoutMs;; Pause()) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (done < 0 || NowMs() > end) break;
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}
