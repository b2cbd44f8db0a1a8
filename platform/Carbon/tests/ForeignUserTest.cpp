// A message from another user is refused, and the application goes on
// serving. Needs root (to run a child under another user id); without it the
// program says so and exits with 77, which CTest reports as skipped.
#include <Carbon/Carbon.h>

#include "LaunchTestSupport.h"
#include "testing/AppleEventsTesting.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

using chroma_test::ScratchDir;
using namespace launch_test;

constexpr uid_t kOtherUser = 65534;  // nobody

// Runs fn in a child under kOtherUser; returns what the child returned.
template <typename Fn>
int AsOtherUser(Fn fn) {
  pid_t child = fork();
  if (child == 0) {
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Lets other users reach the socket for as long as it lives, then closes
// the runtime folder, the launch folder and the socket again.
class OpenedUp {
 public:
  OpenedUp(const std::string &runtime, const std::string &socket)
      : paths_{runtime, runtime + "/chroma-launch", socket} {
    ok_ = chmod(paths_[0].c_str(), 0711) == 0 && chmod(paths_[1].c_str(), 0711) == 0 &&
          chmod(paths_[2].c_str(), 0666) == 0;
  }
  ~OpenedUp() {
    chmod(paths_[2].c_str(), 0600);
    chmod(paths_[1].c_str(), 0700);
    chmod(paths_[0].c_str(), 0700);
  }
  bool ok() const { return ok_; }

 private:
  std::string paths_[3];
  bool ok_ = false;
};

TEST(ForeignUser, MessageOfAnotherUserIsRefused) {
  // Under /tmp, which every user may pass through.
  PrivateRuntime runtime("/tmp");
  ScratchDir dir("foreign");
  std::string bundle = MakeRecorderBundle(dir.path(), "Recorder");
  std::string first = "first";
  AppleEvent open = MakeEvent(kAEOpenApplication, &first);
  ProcessSerialNumber psn;
  ASSERT_EQ(Open(bundle, &open, &psn), noErr);
  const pid_t pid = static_cast<pid_t>(psn.lowLongOfPSN);
  RecorderGuard guard{bundle, pid};
  ASSERT_EQ(WaitForLines(dir.file("events.log"), 2).size(), 2u);
  const std::string socket = SocketOf(bundle);
  ASSERT_FALSE(socket.empty());

  const std::string name = "from nobody";
  AppleEvent reopen = MakeEvent(kAEReopenApplication, &name);
  std::string message(static_cast<size_t>(AETestingEncodeMessage(&reopen, nullptr, 0)), '\0');
  AETestingEncodeMessage(&reopen, message.data(), message.size());
  AEDisposeDesc(&reopen);

  // As the folders stand, the other user cannot even reach the socket.
  EXPECT_EQ(AsOtherUser([&] { return ConnectTo(socket) < 0 && errno == EACCES ? 0 : 1; }), 0);

  // Opened up on purpose (only the runtime folder, the launch folder and
  // the socket), it can connect and send: the receiver refuses. It may close
  // the connection before the message is all sent, which refuses it too.
  {
    OpenedUp opened(runtime.path(), socket);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(AsOtherUser([&] {
                int fd = ConnectTo(socket);
                if (fd < 0) return 2;
                ssize_t sent = send(fd, message.data(), message.size(), MSG_NOSIGNAL);
                int error = errno;
                close(fd);
                return sent == static_cast<ssize_t>(message.size()) || (sent < 0 && (error == EPIPE || error == ECONNRESET)) ? 0 : 3;
              }),
              0);
  }

  // The next event of this user arrives; the other user's never did.
  std::string mine = "mine";
  AppleEvent again = MakeEvent(kAEOpenApplication, &mine);
  ASSERT_EQ(Open(bundle, &again, &psn), noErr);
  std::vector<std::string> lines = WaitForLines(dir.file("events.log"), 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "rapp main=1 type=utf8 prdt=" + Hex(mine));
  std::vector<std::string> traces = ReadLines(dir.file("stderr.log"));
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "Apple events: refused a message: the sender is another user");
  AEDisposeDesc(&open);
  AEDisposeDesc(&again);
}

}  // namespace

int main(int argc, char **argv) {
  if (geteuid() != 0) {
    std::printf("skipped: running a sender under another user needs root\n");
    return 77;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
