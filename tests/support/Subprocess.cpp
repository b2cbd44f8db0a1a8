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

}  // namespace

int RunProcess(const std::vector<std::string> &argv, const RunOptions &options, ProcessResult *result) {
  *result = ProcessResult();
  if (argv.empty())
    return EINVAL;

  // A child that exits before reading all its input must not kill us.
  signal(SIGPIPE, SIG_IGN);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  int outFile = -1;
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    CloseFd(&in[0]); CloseFd(&in[1]); CloseFd(&err[0]); CloseFd(&err[1]);
    return e;
  }
  if (!options.stdoutPath.empty()) {
    outFile = open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    outFile = -1;
  }
  if (outFile < 0 && out[1] < 0) {
    int e = errno;
    CloseFd(&in[0]); CloseFd(&in[1]); CloseFd(&err[0]); CloseFd(&err[1]);
    return e;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outFile >= 0 ? outFile : out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // The child starts with default signal handling, whatever this process ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char **e = environ; *e; e++)
    envStore.push_back(*e);
  for (const std::string &e : options.env)
    envStore.push_back(e);
  std::vector<char *> envp;
  for (const std::string &e : envStore)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = argv[0].find('/') == std::string::npos
               ? posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data())
               : posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  CloseFd(&in[0]);
  CloseFd(&out[1]);
  CloseFd(&err[1]);
  CloseFd(&outFile);
  if (rc != 0) {
    CloseFd(&in[1]); CloseFd(&out[0]); CloseFd(&err[0]);
    return rc;
  }
  if (options.closeStdout)
    CloseFd(&out[0]);

  // Feed standard input and drain the outputs together, so that no pipe fills up.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty())
    CloseFd(&in[1]);
  double deadline = Now() + options.timeoutSeconds;
  char buf[65536];
  while (in[1] >= 0 || out[0] >= 0 || err[0] >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (out[0] >= 0) fds[n++] = {out[0], POLLIN, 0};
    if (err[0] >= 0) fds[n++] = {err[0], POLLIN, 0};
    int left = static_cast<int>((deadline - Now()) * 1000);
    if (left <= 0 || poll(fds, n, left) == 0) {
      kill(pid, SIGKILL);
      result->timedOut = true;
      break;
    }
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents)
        continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0)
          written += static_cast<size_t>(w);
        // A child that stops reading early (EPIPE) simply gets no more input.
        if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size())
          CloseFd(&in[1]);
      } else {
        int *fd = fds[i].fd == out[0] ? &out[0] : &err[0];
        std::string *sink = fds[i].fd == out[0] ? &result->out : &result->err;
        ssize_t r = read(*fd, buf, sizeof(buf));
        if (r > 0)
          sink->append(buf, static_cast<size_t>(r));
        else if (r == 0 || (errno != EAGAIN && errno != EINTR))
          CloseFd(fd);
      }
    }
  }
  CloseFd(&in[1]);
  CloseFd(&out[0]);
  CloseFd(&err[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result->exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result->termSignal = WTERMSIG(status);
  }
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

}  // namespace chroma_test
