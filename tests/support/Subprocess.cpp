// Running a program as a child process with its standard streams on pipes.
#include "support/Subprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/ScratchDir.h"

extern char **environ;

namespace chroma_test {

namespace {

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void CloseFd(int *fd) {
  if (*fd >= 0) {
    close(*fd);
    *fd = -1;
  }
}

// This process's ends and the child's ends of its three standard streams.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int outFile = -1;  // standard output redirected to a file

  int childOut() const { return outFile >= 0 ? outFile : out[1]; }
  void closeChildEnds() {
    CloseFd(&in[0]);
    CloseFd(&out[1]);
    CloseFd(&err[1]);
    CloseFd(&outFile);
  }
  void closeAll() {
    closeChildEnds();
    CloseFd(&in[1]);
    CloseFd(&out[0]);
    CloseFd(&err[0]);
  }
};

// 0, or the errno value of the pipe or file that could not be opened.
int OpenPipes(const RunOptions &options, Pipes *p) {
  int failed = 0;
  if (pipe2(p->in, O_CLOEXEC) != 0 || pipe2(p->err, O_CLOEXEC) != 0) {
    failed = errno;
  } else if (!options.stdoutPath.empty()) {
    p->outFile = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (p->outFile < 0) failed = errno;
  } else if (pipe2(p->out, O_CLOEXEC) != 0) {
    failed = errno;
  }
  if (failed) p->closeAll();
  return failed;
}

// This process's environment with the extra entries on top.
std::vector<std::string> ChildEnvironment(const RunOptions &options) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) env.push_back(*e);
  env.insert(env.end(), options.env.begin(), options.env.end());
  return env;
}

std::vector<char *> Pointers(const std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  for (const std::string &s : strings) pointers.push_back(const_cast<char *>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the child on the pipes' child ends; 0 or the spawn's error.
int Spawn(const std::vector<std::string> &argv, const RunOptions &options, const Pipes &p, pid_t *pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, p.in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, p.childOut(), 1);
  posix_spawn_file_actions_adddup2(&actions, p.err[1], 2);

  // The child starts with default signal handling, whatever this process ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char *> args = Pointers(argv);
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char *> envp = Pointers(env);
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data())
               : posix_spawn(pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc;
}

// Feeds standard input and drains the outputs together, so that no pipe
// fills up, until all are closed or the deadline passes (the child is then
// killed).
void Exchange(pid_t pid, const RunOptions &options, Pipes *p, ProcessResult *result) {
  fcntl(p->in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) CloseFd(&p->in[1]);
  double deadline = Now() + options.timeoutSeconds;
  char buf[65536];
  while (p->in[1] >= 0 || p->out[0] >= 0 || p->err[0] >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (p->in[1] >= 0) fds[n++] = {p->in[1], POLLOUT, 0};
    if (p->out[0] >= 0) fds[n++] = {p->out[0], POLLIN, 0};
    if (p->err[0] >= 0) fds[n++] = {p->err[0], POLLIN, 0};
    int left = static_cast<int>((deadline - Now()) * 1000);
    if (left <= 0 || poll(fds, n, left) == 0) {
      kill(pid, SIGKILL);
      result->timedOut = true;
      return;
    }
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == p->in[1]) {
        ssize_t w = write(p->in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        // A child that stops reading early (EPIPE) simply gets no more input.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) CloseFd(&p->in[1]);
      } else {
        int *fd = fds[i].fd == p->out[0] ? &p->out[0] : &p->err[0];
        std::string *sink = fds[i].fd == p->out[0] ? &result->out : &result->err;
        ssize_t r = read(*fd, buf, sizeof(buf));
        if (r > 0)
          sink->append(buf, static_cast<size_t>(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
          CloseFd(fd);
      }
    }
  }
}

// Waits for the child and records how it ended.
void Reap(pid_t pid, ProcessResult *result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result->exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->termSignal = WTERMSIG(status);
  }
}

}  // namespace

int RunProcess(const std::vector<std::string> &argv, const RunOptions &options, ProcessResult *result) {
  *result = ProcessResult();
  if (argv.empty()) return EINVAL;

  // A child that exits before reading all its input must not kill us.
  signal(SIGPIPE, SIG_IGN);

  Pipes pipes;
  if (int failed = OpenPipes(options, &pipes)) return failed;
  pid_t pid = -1;
  int rc = Spawn(argv, options, pipes, &pid);
  pipes.closeChildEnds();
  if (rc != 0) {
    pipes.closeAll();
    return rc;
  }
  if (options.closeStdout) CloseFd(&pipes.out[0]);
  Exchange(pid, options, &pipes, result);
  pipes.closeAll();
  Reap(pid, result);
  return 0;
}

std::string Describe(const ProcessResult &result) {
  std::string text = "exit status " + std::to_string(result.exitStatus);
  if (result.termSignal)
    text += ", signal " + std::to_string(result.termSignal) + " (" + strsignal(result.termSignal) + ")";
  if (result.timedOut)
    text += ", timed out";
  text += ", stderr:\n" + result.err;
  return text;
}

bool BackgroundProcess::start(const std::vector<std::string> &argv) {
  if (argv.empty()) return false;
  unlink(log_.c_str());
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    if (group_) setpgid(0, 0);
    int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const std::string &e : env_) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return true;
}

std::string BackgroundProcess::log() const {
  std::string text;
  ReadFile(log_, &text);
  return text;
}

bool BackgroundProcess::waitForLog(const std::string &text, double seconds) const {
  double end = Now() + seconds;
  while (log().find(text) == std::string::npos) {
    if (Now() > end) return false;
    struct timespec pause = {0, 20 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return true;
}

bool BackgroundProcess::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

int BackgroundProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  double end = Now() + 30;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Now() > end) {
      kill(group_ ? -pid_ : pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    struct timespec pause = {0, 50 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (group_) kill(-pid_, SIGKILL);  // what outlived it
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace chroma_test
