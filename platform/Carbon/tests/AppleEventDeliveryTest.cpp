// Apple events from other processes, delivered to an application built on
// the layer (the event recorder) on its main thread inside its event loop.
#include <Carbon/Carbon.h>

#include "LaunchTestSupport.h"
#include "testing/AppleEventsTesting.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using chroma_test::ScratchDir;
using namespace launch_test;

class AppleEventDeliveryTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (pid_ > 0) QuitRecorder(bundle_, pid_);
  }
  // Launches the recorder with 'oapp' naming the printer (none when null).
  void Launch(const std::string *printer) {
    bundle_ = MakeRecorderBundle(dir_->path(), "Recorder");
    AppleEvent open = MakeEvent(kAEOpenApplication, printer);
    ProcessSerialNumber psn;
    ASSERT_EQ(Open(bundle_, &open, &psn), noErr);
    AEDisposeDesc(&open);
    pid_ = static_cast<pid_t>(psn.lowLongOfPSN);
    ASSERT_GT(pid_, 0);
  }
  // Opens the running recorder again for the printer: the same process.
  void Reopen(const std::string &printer) {
    AppleEvent open = MakeEvent(kAEOpenApplication, &printer);
    ProcessSerialNumber psn;
    ASSERT_EQ(Open(bundle_, &open, &psn), noErr);
    AEDisposeDesc(&open);
    EXPECT_EQ(psn.lowLongOfPSN, static_cast<UInt32>(pid_));
  }
  // A new folder for the next recorder bundle.
  void FreshFolder() { dir_ = std::make_unique<ScratchDir>("delivery"); }
  std::string log() const { return dir_->file("events.log"); }
  std::vector<std::string> errors() const { return ReadLines(dir_->file("stderr.log")); }

  PrivateRuntime runtime_;
  std::unique_ptr<ScratchDir> dir_ = std::make_unique<ScratchDir>("delivery");
  std::string bundle_;
  pid_t pid_ = 0;
};

std::string Line(const char *id, const std::string &printer) {
  return std::string(id) + " main=1 type=utf8 prdt=" + Hex(printer);
}

// Printer names as the printing system may send them.
struct Name {
  const char *label;
  std::string bytes;
};
const Name kNames[] = {
    {"non-ASCII letters", "B\xc3\xbcro \xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xe6\x89\x93\xe5\x8d\xb0\xe6\x9c\xba"},
    {"empty", ""},
    {"4000 bytes", std::string(4000, 'n')},
};

TEST_F(AppleEventDeliveryTest, OpenFirstThenReopenWithExactBytes) {
  for (const Name &first : kNames) {
    SCOPED_TRACE(first.label);
    FreshFolder();
    Launch(&first.bytes);
    std::vector<std::string> lines = WaitForLines(log(), 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "start argc=1 pid=" + std::to_string(pid_));
    // The launch's event is the first the application gets.
    EXPECT_EQ(lines[1], Line("oapp", first.bytes));
    size_t expected = 2;
    for (const Name &next : kNames) {
      Reopen(next.bytes);
      lines = WaitForLines(log(), ++expected);
      ASSERT_EQ(lines.size(), expected) << next.label;
      EXPECT_EQ(lines.back(), Line("rapp", next.bytes)) << next.label;
    }
    QuitRecorder(bundle_, pid_);
    lines = ReadLines(log());
    ASSERT_EQ(lines.size(), expected + 2);
    EXPECT_EQ(lines[expected], "quit main=1 prdt=none");
    EXPECT_EQ(lines[expected + 1], "end");
    // Nothing was refused, and nothing reported at exit (a sanitizer's
    // report would be here).
    EXPECT_TRUE(errors().empty());
    pid_ = 0;
  }
}

TEST_F(AppleEventDeliveryTest, OpenWithoutPrinterName) {
  Launch(nullptr);
  std::vector<std::string> lines = WaitForLines(log(), 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "oapp main=1 prdt=none");
}

// An application started by other means than a launch registers itself
// when it starts listening, so opening its bundle reaches it.
TEST_F(AppleEventDeliveryTest, ApplicationStartedByHandIsReopened) {
  bundle_ = MakeRecorderBundle(dir_->path(), "ByHand");
  const std::string executable = bundle_ + "/Contents/MacOS/ByHand";
  pid_t child = fork();
  if (child == 0) {
    execl(executable.c_str(), executable.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  pid_ = child;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SocketOf(bundle_).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(SocketOf(bundle_).empty());
  const std::string printer = "by hand";
  Reopen(printer);
  std::vector<std::string> lines = WaitForLines(log(), 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "start argc=1 pid=" + std::to_string(child));
  EXPECT_EQ(lines[1], Line("rapp", printer));
  QuitRecorder(bundle_, pid_);
  waitpid(child, nullptr, 0);
  pid_ = 0;
  // It removed its entry on the way out.
  EXPECT_TRUE(SocketOf(bundle_).empty());
}

// Sends raw bytes on a connection of its own, then closes it.
void SendRaw(const std::string &socket, const std::string &bytes) {
  int fd = ConnectTo(socket);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

std::string U32(UInt32 v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

TEST_F(AppleEventDeliveryTest, BadMessagesAreRefusedAndServingGoesOn) {
  const std::string first = "first";
  Launch(&first);
  ASSERT_EQ(WaitForLines(log(), 2).size(), 2u);
  const std::string socket = SocketOf(bundle_);
  ASSERT_FALSE(socket.empty());

  // A valid message to cut short and to corrupt.
  const std::string name = "P";
  AppleEvent reopen = MakeEvent(kAEReopenApplication, &name);
  std::string valid(static_cast<size_t>(AETestingEncodeMessage(&reopen, nullptr, 0)), '\0');
  AETestingEncodeMessage(&reopen, valid.data(), valid.size());
  AEDisposeDesc(&reopen);
  std::mt19937 random(11);
  std::string noise(4096, '\0');
  for (char &c : noise) c = static_cast<char>(random());

  // A connection that sends half a message and stays open must not hold
  // up the others.
  int stalled = ConnectTo(socket);
  ASSERT_GE(stalled, 0);
  ASSERT_EQ(send(stalled, valid.data(), 10, MSG_NOSIGNAL), 10);

  struct Case {
    const char *label;
    std::string bytes;
    const char *trace;
  } cases[] = {
      {"truncated", valid.substr(0, valid.size() - 3), "message cut short"},
      {"random bytes", noise, nullptr},
      {"oversized", U32(0x7fffffff) + std::string(64, 'x'), "message too large"},
      {"wrong magic", U32(20) + "XXXX" + std::string(16, '\0'), "not an Apple event message"},
      {"parameter past the end", "", "parameter data cut short"},
      {"empty connection", "", "connection closed without a message"},
  };
  // The header of the valid message (one parameter), then a parameter
  // that claims more bytes than the message holds.
  std::string cut = valid.substr(0, 4 + 20) + U32('prdt') + U32('utf8') + U32(1000) + "ab";
  cases[4].bytes = cut.replace(0, 4, U32(static_cast<UInt32>(cut.size() - 4)));

  size_t expected = 2;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const size_t tracesBefore = errors().size();
    SendRaw(socket, c.bytes);
    // The application goes on serving: the next valid event arrives.
    const std::string printer = std::string("after ") + c.label;
    Reopen(printer);
    std::vector<std::string> lines = WaitForLines(log(), ++expected);
    ASSERT_EQ(lines.size(), expected);
    EXPECT_EQ(lines.back(), Line("rapp", printer));
    std::vector<std::string> traces = errors();
    ASSERT_EQ(traces.size(), tracesBefore + 1);
    const std::string refused = "Apple events: refused a message: ";
    EXPECT_EQ(traces.back().substr(0, refused.size()), refused);
    if (c.trace) {
      EXPECT_EQ(traces.back(), refused + c.trace);
    }
  }
  close(stalled);
  EXPECT_TRUE(ProcessAlive(pid_));
}

}  // namespace
