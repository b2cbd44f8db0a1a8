// The daemon harness cleans up after itself, also when a test process dies
// without running its destructors.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/AvahiDaemon.h"
#include "support/ScratchDir.h"

namespace {

// Waits up to timeoutSeconds for pid, a child of this process, to end; true
// when it ended (and was reaped).
bool Reaped(pid_t pid, double timeoutSeconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(timeoutSeconds * 1000));
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A daemon that ends before it is ready stays unreaped until StopProcess, so
// its pid cannot have gone to another process when it is signalled.
TEST(DaemonHarnessTest, EndedDaemonIsLeftForStopProcess) {
  char dir[] = "/tmp/chroma-harness-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string log = std::string(dir) + "/log";
  pid_t pid = chroma_test::SpawnLogged({"sh", "-c", "echo starting; exit 3"}, log, {});
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(chroma_test::WaitForText(log, "ready", pid, 10.0));
  siginfo_t info;
  info.si_pid = 0;
  bool unreaped = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  EXPECT_TRUE(unreaped) << "WaitForText reaped the process";
  if (unreaped) {
    EXPECT_EQ(info.si_status, 3);
    chroma_test::StopProcess(pid);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);  // reaped now
  }
  unlink(log.c_str());
  rmdir(dir);
}

TEST(DaemonHarnessTest, DaemonsEndWithAKilledTestProcess) {
  const std::string why = chroma_test::AvahiDaemon::Unavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // Orphans of the child below come to this process, which can then reap
  // them and tell whether they ended.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The killed process cannot remove its daemons' directories: they go
  // under a directory of this test's own.
  chroma_test::ScratchDir scratch("chroma-harness");
  ASSERT_TRUE(scratch.ok());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A test process that starts a bus, a daemon and a publisher and is then
    // killed outright, as a ctest time-out does.
    close(fds[0]);
    setenv("TMPDIR", scratch.path().c_str(), 1);
    chroma_test::AvahiEnvironment environment;
    std::string error;
    pid_t pids[3] = {-1, -1, -1};
    if (environment.start(&error)) {
      pids[0] = environment.busPid();
      pids[1] = environment.daemonPid();
      chroma_test::AvahiPublisher publisher;
      if (publisher.start(environment.busAddress(), chroma_test::UniqueServiceName("Chroma Harness"),
                          "_pdl-datastream._tcp", 9100, &error)) {
        pids[2] = publisher.pid();
        (void)!write(fds[1], pids, sizeof pids);
        raise(SIGKILL);
      }
    }
    (void)!write(fds[1], pids, sizeof pids);
    _exit(1);
  }
  close(fds[1]);
  pid_t pids[3] = {-1, -1, -1};
  ssize_t got = read(fds[0], pids, sizeof pids);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof pids));
  ASSERT_TRUE(WIFSIGNALED(status)) << "the harness did not start in the child";

  const char *what[3] = {"dbus-daemon", "avahi-daemon", "avahi-publish"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_GT(pids[i], 0) << what[i];
    bool ended = Reaped(pids[i], 5.0);
    EXPECT_TRUE(ended) << what[i] << " outlived the test process";
    if (!ended) {
      kill(pids[i], SIGKILL);
      Reaped(pids[i], 5.0);
    }
  }
}

}  // namespace
