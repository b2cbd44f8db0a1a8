// Child processes for the Launchwarden tests.
#include "JavaChild.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Launches a JVM with pipes on its three standard streams and drives it under time limits. start()
// builds the command line and environment, then forks and execs; pump() does the reading from the
// child's pipes, appending to out_ and err_, and the waiting methods search that growing text
// between pumps. finish() ends the sequence: it drains both pipes, reaps the process and resets
// pid_, so the destructor kills only a child that was never finished. RunCommand stands apart and
// blocks, without a time limit, until its program ends.
extern char **environ;

namespace {

long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Resetting to -1 marks the stream as closed for the loops that test it and makes a second call
// harmless.
void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

std::vector<std::string> JavaCommand(const std::vector<std::string> &peerArgs, const ChildOptions &options) {
  const std::string libraries = options.artifacts.empty() ? LW_LIBRARY_DIR : options.artifacts;
  const std::string jar = options.artifacts.empty() ? LW_PEER_JAR : options.artifacts + "/launchwarden-peer.jar";
  // -Xcheck:jni: a misused JNI call ends the JVM or writes a warning into
  // the output the tests compare.
  std::vector<std::string> command = {LW_JAVA, "-Xmx96m", "-XX:+UseSerialGC", "-XX:TieredStopAtLevel=1",
                                      "-XX:-UsePerfData", "-Xcheck:jni",
                                      "-Dlaunchwarden.testing.library=" + libraries + "/libLaunchwardenTesting.so"};
  if (options.libraryPath) command.push_back("-Djava.library.path=" + libraries);
  command.insert(command.end(), options.jvmOptions.begin(), options.jvmOptions.end());
  // The class name must follow all JVM options: java hands whatever comes after it to the program
  // as arguments.
  command.insert(command.end(), {"-cp", jar, "com.quon.drune.druneutils.utils.LaunchwardenPeer"});
  command.insert(command.end(), peerArgs.begin(), peerArgs.end());
  return command;
}

bool CopyArtifacts(const std::string &dir) {
  const std::string libraries = LW_LIBRARY_DIR;
  const std::string files[] = {LW_PEER_JAR, libraries + "/libLaunchwarden.so",
                               libraries + "/libLaunchwardenTesting.so", LW_PLATFORM_LIBRARY};
  chmod(dir.c_str(), 0755);
  for (const std::string &file : files) {
    std::string target = dir + file.substr(file.rfind('/'));
    int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    bool copied = in >= 0 && out >= 0;
    char buffer[65536];
    // A read of 0 ends the loop with copied still true; a read error or a short write makes it
    // false.
    for (ssize_t got; copied && (got = read(in, buffer, sizeof buffer)) != 0;)
      copied = got > 0 && write(out, buffer, static_cast<size_t>(got)) == got;
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (!copied) return false;
  }
  return true;
}

std::vector<std::string> JavaEnvironment() {
  std::vector<std::string> env;
  for (char **e = environ; *e; ++e) {
    // Each length includes the '=', so DISPLAY= is dropped but DISPLAY_X= would stay. A test that
    // needs one of these supplies it through ChildOptions.
    if (strncmp(*e, "LD_PRELOAD=", 11) == 0 || strncmp(*e, "ASAN_OPTIONS=", 13) == 0 ||
        strncmp(*e, "CFProcessPath=", 14) == 0 || strncmp(*e, "DISPLAY=", 8) == 0)
      continue;
    env.push_back(*e);
  }
  // The library is built with the sanitizers, java is not: their runtimes
  // must come first, leaks are not looked for (the JVM never frees its
  // heap), and SIGSEGV belongs to the JVM.
  if (LW_PRELOAD[0]) {
    env.push_back(std::string("LD_PRELOAD=") + LW_PRELOAD);
    env.push_back("ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1");
  }
  return env;
}

JavaChild::~JavaChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(in_);
  CloseFd(outFd_);
  CloseFd(errFd_);
}

bool JavaChild::start(const std::vector<std::string> &peerArgs, const ChildOptions &options) {
  std::vector<std::string> command = JavaCommand(peerArgs, options);
  std::vector<std::string> env = JavaEnvironment();
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  // The copied platform library is found before the build tree's.
  if (!options.artifacts.empty()) env.insert(env.begin(), "LD_LIBRARY_PATH=" + options.artifacts);
  // These arrays only point into the strings of command and env, so neither vector may change
  // before execve.
  std::vector<char *> argv, envp;
  for (auto &a : command) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
  // end of input from it; the dup2 copies do not carry the flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return false;
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    umask(options.umask);
    if (!options.artifacts.empty() && chdir(options.artifacts.c_str()) != 0) _exit(126);
    if (options.dropRoot && geteuid() == 0) {
      const gid_t nobody = 65534;
      // Groups go first and the user last, because after setuid the process may no longer change
      // its groups.
      if (setgroups(0, nullptr) || setgid(nobody) || setuid(nobody)) _exit(125);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these write ends open, its reads would never reach end of output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
  return true;
}

// Does one round of poll. A timeout or an interrupted poll also returns true, so callers must
// check their own deadline.
bool JavaChild::pump(int timeoutMs) {
  struct pollfd fds[2];
  int n = 0;
  if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
  if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
  if (n == 0) return false;
  if (poll(fds, n, timeoutMs) <= 0) return true;
  for (int i = 0; i < n; ++i) {
    // POLLHUP counts too: the read that then returns 0 is what closes the descriptor.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    // The slot does not tell the stream: once output is closed, standard error sits in slot 0.
    bool isOut = fds[i].fd == outFd_;
    if (got > 0) {
      (isOut ? out_ : err_).append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      CloseFd(isOut ? outFd_ : errFd_);
    }
  }
  return true;
}

bool JavaChild::waitForLine(const std::string &line, int timeoutMs) {
  long end = NowMs() + timeoutMs;
  for (;;) {
    // The first line has no newline before it, hence two tests. "waiting" matches in
    // "a\nwaiting\n" but not in "still waiting\n". The search covers all output so far, so a line
    // seen earlier matches at once.
    if (out_.compare(0, line.size() + 1, line + "\n") == 0 || out_.find("\n" + line + "\n") != std::string::npos)
      return true;
    long left = end - NowMs();
    if (left <= 0 || outFd_ < 0) return false;
    pump(static_cast<int>(left));
  }
}

std::string JavaChild::lineStartingWith(const std::string &prefix, int timeoutMs) {
  long end = NowMs() + timeoutMs;
  for (;;) {
    size_t at = out_.compare(0, prefix.size(), prefix) == 0 ? 0 : out_.find("\n" + prefix);
    if (at != std::string::npos) {
      // For prefix "live=" in "a\nlive=7\n", find gives 1, the step past the newline gives 2, and
      // stop is 8, so "live=7" is returned. Without a closing newline the loop reads on.
      if (out_[at] == '\n') ++at;
      size_t stop = out_.find('\n', at);
      if (stop != std::string::npos) return out_.substr(at, stop - at);
    }
    long left = end - NowMs();
    if (left <= 0 || outFd_ < 0) return "";
    pump(static_cast<int>(left));
  }
}

bool JavaChild::waitForErr(const std::string &text, int timeoutMs) {
  long end = NowMs() + timeoutMs;
  for (;;) {
    if (err_.find(text) != std::string::npos) return true;
    long left = end - NowMs();
    if (left <= 0 || errFd_ < 0) return false;
    pump(static_cast<int>(left));
  }
}

void JavaChild::send(const std::string &line) {
  if (in_ < 0) return;
  std::string text = line + "\n";
  ssize_t written = write(in_, text.data(), text.size());
  (void)written;
}

void JavaChild::signal(int signo) {
  // The guard matters because kill with pid -1 would signal every process the test may signal.
  if (pid_ > 0) kill(pid_, signo);
}

// Reading to the end before reaping keeps a child from blocking on a full pipe. One deadline
// covers both phases. Pass closeInput as false when a signal, not end of input, should end the
// child.
int JavaChild::finish(int timeoutMs, bool closeInput) {
  if (closeInput) CloseFd(in_);
  long end = NowMs() + timeoutMs;
  while ((outFd_ >= 0 || errFd_ >= 0) && NowMs() < end) pump(static_cast<int>(end - NowMs()));
  if (pid_ <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (NowMs() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    usleep(10000);
  }
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunCommand(const std::vector<std::string> &argv, std::string *out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC)) return -1;
  std::vector<char *> args;
  for (auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    dup2(fds[1], 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  // Otherwise the read loop below would wait forever on the parent's own copy.
  close(fds[1]);
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    // Appends, so a caller reusing the string clears it first.
    if (out) out->append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

