// Contract tests of LSOpenApplication: real bundles in scratch folders.
#include <Carbon/Carbon.h>

#include "LaunchTestSupport.h"
#include "support/Capture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using chroma_test::ScratchDir;
using namespace launch_test;

// Everything in the launch folder but its lock: sockets and entries.
std::vector<std::string> LaunchFolderContents(const std::string &runtime) {
  std::vector<std::string> names;
  if (DIR *d = opendir((runtime + "/chroma-launch").c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "lock") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

class LaunchServicesTest : public ::testing::Test {
 protected:
  PrivateRuntime runtime_;
  ScratchDir dir_{"launch"};
};

// The executable records its arguments, environment, standard input,
// session and parent, then ends.
const char kRecorderScript[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/../../../record.txt\"\n"
    "{\n"
    "  echo \"argc=$#\"\n"
    "  echo \"pid=$$\"\n"
    "  echo \"CFProcessPath=$CFProcessPath\"\n"
    "  echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
    "  echo \"sid=$(cut -d' ' -f6 /proc/$$/stat)\"\n"
    "  echo \"ppid=$(cut -d' ' -f4 /proc/$$/stat)\"\n"
    "} > \"$out.tmp\"\n"
    "mv \"$out.tmp\" \"$out\"\n";

TEST_F(LaunchServicesTest, StartsExecutableWithProcessPathAndNoArguments) {
  std::string bundle = MakeBundle(dir_.path(), "Recorder", "record", "record", kRecorderScript, 0755);
  ProcessSerialNumber psn = {7, 7};
  ASSERT_EQ(Open(bundle, nullptr, &psn), noErr);
  EXPECT_EQ(psn.highLongOfPSN, 0u);
  ASSERT_NE(psn.lowLongOfPSN, 0u);

  std::vector<std::string> lines = WaitForLines(dir_.file("record.txt"), 6);
  ASSERT_EQ(lines.size(), 6u);
  char real[4096];
  ASSERT_NE(realpath(bundle.c_str(), real), nullptr);
  const std::string pid = std::to_string(psn.lowLongOfPSN);
  EXPECT_EQ(lines[0], "argc=0");
  EXPECT_EQ(lines[1], "pid=" + pid);
  EXPECT_EQ(lines[2], "CFProcessPath=" + std::string(real) + "/Contents/MacOS/record");
  EXPECT_EQ(lines[3], "stdin=/dev/null");
  // A session of its own, and not a child of the caller: it outlives it.
  EXPECT_EQ(lines[4], "sid=" + pid);
  EXPECT_NE(lines[5], "ppid=" + std::to_string(getpid()));
}

TEST_F(LaunchServicesTest, FailuresLeaveNothingBehind) {
  struct Case {
    const char *name;
    const char *key;       // CFBundleExecutable, or null
    const char *file;      // file written in Contents/MacOS, or null
    const char *contents;
    unsigned mode;
    OSStatus status;
  } cases[] = {
      {"no executable named", nullptr, "app", "#!/bin/sh\n", 0755, kLSNoExecutableErr},
      {"named executable missing", "app", "other", "#!/bin/sh\n", 0755, kLSNoExecutableErr},
      {"name leaves the folder", "../Info.plist", nullptr, nullptr, 0, kLSNoExecutableErr},
      {"not executable", "app", "app", "#!/bin/sh\n", 0644, kLSNoLaunchPermissionErr},
      {"not a program", "app", "app", "this is not a program\n", 0755, kLSUnknownErr},
      {"interpreter missing", "app", "app", "#!/nonexistent/shell\n", 0755, kLSNoExecutableErr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder("launch-fail");
    std::string bundle = MakeBundle(folder.path(), "Broken", c.key, c.file, c.contents, c.mode);
    ProcessSerialNumber psn = {7, 7};
    EXPECT_EQ(Open(bundle, nullptr, &psn), c.status);
    EXPECT_EQ(psn.highLongOfPSN, 0u);
    EXPECT_EQ(psn.lowLongOfPSN, 0u);
    EXPECT_TRUE(LaunchFolderContents(runtime_.path()).empty());
  }
}

// How a launched process ended, as its keeper recorded it: the exit status
// or the signal, and the last line of its error output, which also reaches
// the caller's error output as it was written. Read once.
TEST_F(LaunchServicesTest, TheEndOfALaunchedProcessIsToldWithItsLastErrorLine) {
  struct Case {
    const char *name;
    const char *script;
    SInt32 kind;
    SInt32 value;
    const char *lastLine;  // null: none
  } cases[] = {
      {"says why and exits", "#!/bin/sh\necho 'starting' >&2\necho '/opt/none/bin/java not found' >&2\nexit 127\n",
       kLSProcessEndExited, 127, "/opt/none/bin/java not found"},
      {"exits without a word", "#!/bin/sh\nexit 3\n", kLSProcessEndExited, 3, nullptr},
      {"its last words end with blank lines", "#!/bin/sh\nprintf 'no display\\r\\n\\n\\n' >&2\nexit 1\n",
       kLSProcessEndExited, 1, "no display"},
      {"killed", "#!/bin/sh\nkill -KILL $$\n", kLSProcessEndSignaled, SIGKILL, nullptr},
      {"crashes", "#!/bin/sh\necho 'about to crash' >&2\nkill -SEGV $$\n", kLSProcessEndSignaled, SIGSEGV,
       "about to crash"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder("launch-end");
    std::string bundle = MakeBundle(folder.path(), "Ends", "app", "app", c.script, 0755);
    ProcessSerialNumber psn = {0, 0};
    SInt32 kind = -1, value = -1;
    CFStringRef line = nullptr;
    OSStatus told = -1;
    // The keeper records the end once it has passed on all the process
    // wrote: the caller's error output is complete when the end is told.
    chroma_test::CapturedOutput said = chroma_test::CaptureStreams([&] {
      ASSERT_EQ(Open(bundle, nullptr, &psn), noErr);
      for (int i = 0; i < 600 && ProcessAlive(static_cast<pid_t>(psn.lowLongOfPSN)); ++i) usleep(50000);
      told = LSCopyProcessEnd(&psn, &kind, &value, &line);
    });
    ASSERT_EQ(told, noErr);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(value, c.value);
    if (c.lastLine) {
      ASSERT_NE(line, nullptr);
      char text[256];
      ASSERT_TRUE(CFStringGetCString(line, text, sizeof text, kCFStringEncodingUTF8));
      EXPECT_STREQ(text, c.lastLine);
      // The caller's own error output got the line as it was written.
      EXPECT_NE(said.err.find(c.lastLine), std::string::npos) << said.err;
    } else {
      EXPECT_EQ(line, nullptr);
    }
    if (line) CFRelease(line);
    // Read once; nothing of it is left in the user's launch folder.
    EXPECT_EQ(LSCopyProcessEnd(&psn, &kind, &value, &line), procNotFound);
    for (const std::string &name : LaunchFolderContents(runtime_.path()))
      EXPECT_NE(name.compare(0, 4, "end-"), 0) << name;
  }
}

// A caller that ignores its children's ends (SIGCHLD ignored) still learns
// how the process ended: its keeper waits for it all the same.
TEST_F(LaunchServicesTest, TheEndIsToldAlsoToACallerIgnoringItsChildren) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
  std::string bundle = MakeBundle(dir_.path(), "Ignored", "app", "app", "#!/bin/sh\nexit 5\n", 0755);
  ProcessSerialNumber psn = {0, 0};
  OSStatus opened = Open(bundle, nullptr, &psn);
  for (int i = 0; i < 600 && opened == noErr && ProcessAlive(static_cast<pid_t>(psn.lowLongOfPSN)); ++i) usleep(50000);
  SInt32 kind = -1, value = -1;
  CFStringRef line = nullptr;
  OSStatus told = opened == noErr ? LSCopyProcessEnd(&psn, &kind, &value, &line) : opened;
  sigaction(SIGCHLD, &before, nullptr);
  ASSERT_EQ(opened, noErr);
  EXPECT_EQ(told, noErr);
  EXPECT_EQ(kind, kLSProcessEndExited);
  EXPECT_EQ(value, 5);
  if (line) CFRelease(line);
}

// A caller that is a subreaper gets the new process as its own child,
// without a keeper: it reaps it and tells its end itself.
TEST_F(LaunchServicesTest, ASubreaperCallerGetsTheProcessAsItsChild) {
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string bundle = MakeBundle(dir_.path(), "Child", "app", "app", "#!/bin/sh\nsleep 0.2\nexit 3\n", 0755);
  ProcessSerialNumber psn = {0, 0};
  ASSERT_EQ(Open(bundle, nullptr, &psn), noErr);
  int status = 0;
  EXPECT_EQ(waitpid(static_cast<pid_t>(psn.lowLongOfPSN), &status, 0), static_cast<pid_t>(psn.lowLongOfPSN));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  SInt32 kind = -1, value = -1;
  CFStringRef line = nullptr;
  EXPECT_EQ(LSCopyProcessEnd(&psn, &kind, &value, &line), procNotFound);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// While the process runs nothing is told, and the keeper leaves the error
// output of a process that outlives its watch to a small pass-through.
TEST_F(LaunchServicesTest, ARunningProcessHasNoEnd) {
  std::string bundle =
      MakeBundle(dir_.path(), "Runs", "app", "app", "#!/bin/sh\necho 'up' >&2\nexec sleep 30\n", 0755);
  ProcessSerialNumber psn = {0, 0};
  ASSERT_EQ(Open(bundle, nullptr, &psn), noErr);
  const pid_t pid = static_cast<pid_t>(psn.lowLongOfPSN);
  SInt32 kind = -1, value = -1;
  CFStringRef line = nullptr;
  EXPECT_EQ(LSCopyProcessEnd(&psn, &kind, &value, &line), procNotFound);
  EXPECT_EQ(line, nullptr);
  ProcessSerialNumber foreign = {0, static_cast<UInt32>(getppid())};
  EXPECT_EQ(LSCopyProcessEnd(&foreign, &kind, &value, &line), procNotFound);
  EXPECT_EQ(LSCopyProcessEnd(nullptr, &kind, &value, &line), paramErr);
  kill(pid, SIGTERM);
  for (int i = 0; i < 600 && ProcessAlive(pid); ++i) usleep(50000);
  EXPECT_EQ(LSCopyProcessEnd(&psn, &kind, &value, &line), noErr);
  EXPECT_EQ(kind, kLSProcessEndSignaled);
  EXPECT_EQ(value, SIGTERM);
  if (line) CFRelease(line);
}

TEST_F(LaunchServicesTest, BundleWithoutPropertyList) {
  ASSERT_EQ(mkdir(dir_.file("Bare.app").c_str(), 0755), 0);
  ProcessSerialNumber psn;
  EXPECT_EQ(Open(dir_.file("Bare.app"), nullptr, &psn), kLSNotAnApplicationErr);
  EXPECT_EQ(psn.lowLongOfPSN, 0u);
}

TEST_F(LaunchServicesTest, VanishedBundle) {
  std::string bundle = MakeBundle(dir_.path(), "Gone", "record", "record", kRecorderScript, 0755);
  FSRef ref = RefOf(bundle);
  ASSERT_EQ(chroma_test::RemoveTree(bundle), 0);
  LSApplicationParameters params = {0, kLSLaunchNoParams, &ref, nullptr, nullptr, nullptr, nullptr};
  ProcessSerialNumber psn = {7, 7};
  EXPECT_EQ(LSOpenApplication(&params, &psn), kLSApplicationNotFoundErr);
  EXPECT_EQ(psn.lowLongOfPSN, 0u);
  EXPECT_FALSE(std::ifstream(dir_.file("record.txt")).good());
}

TEST_F(LaunchServicesTest, BadParameters) {
  std::string bundle = MakeBundle(dir_.path(), "Params", "record", "record", kRecorderScript, 0755);
  FSRef ref = RefOf(bundle);
  ProcessSerialNumber psn;
  LSApplicationParameters params = {1, 0, &ref, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(LSOpenApplication(&params, &psn), paramErr);  // version
  params.version = 0;
  params.application = nullptr;
  EXPECT_EQ(LSOpenApplication(&params, &psn), paramErr);
  EXPECT_EQ(LSOpenApplication(nullptr, &psn), paramErr);
  params.application = &ref;
  AEDesc notAnEvent;
  AECreateDesc(typeChar, "x", 1, &notAnEvent);
  params.initialEvent = &notAnEvent;
  EXPECT_EQ(LSOpenApplication(&params, &psn), paramErr);
  AEDisposeDesc(&notAnEvent);
  EXPECT_FALSE(std::ifstream(dir_.file("record.txt")).good());
}

// A stale entry whose process id now names another process (here: this
// one) is not taken for the application.
TEST_F(LaunchServicesTest, ReusedProcessIdIsNotTheApplication) {
  std::string bundle = MakeRecorderBundle(dir_.path(), "Stale");
  ProcessSerialNumber first;
  std::string name = "P1";
  AppleEvent open = MakeEvent(kAEOpenApplication, &name);
  ASSERT_EQ(Open(bundle, &open, &first), noErr);
  RecorderGuard firstGuard{bundle, static_cast<pid_t>(first.lowLongOfPSN)};
  ASSERT_GE(WaitForLines(dir_.file("events.log"), 2).size(), 2u);
  std::string entry;
  for (const std::string &n : LaunchFolderContents(runtime_.path()))
    if (n.compare(0, 4, "app-") == 0) entry = runtime_.path() + "/chroma-launch/" + n;
  ASSERT_FALSE(entry.empty());
  std::vector<std::string> lines = ReadLines(entry);
  ASSERT_EQ(lines.size(), 4u);
  QuitRecorder(bundle, static_cast<pid_t>(first.lowLongOfPSN));
  ASSERT_FALSE(ProcessAlive(static_cast<pid_t>(first.lowLongOfPSN)));
  // The entry again, as a crash would leave it, but naming this test
  // process with another start time: a process id now used by another.
  std::string forged = std::to_string(getpid()) + "\n1\n" + lines[2] + "\n" + lines[3] + "\n";
  ASSERT_EQ(chroma_test::WriteFile(entry, forged, 0600), 0);

  ProcessSerialNumber second;
  ASSERT_EQ(Open(bundle, &open, &second), noErr);
  RecorderGuard secondGuard{bundle, static_cast<pid_t>(second.lowLongOfPSN)};
  EXPECT_NE(second.lowLongOfPSN, static_cast<UInt32>(getpid()));
  // The first run's start, open, quit and end; then a new start and open.
  std::vector<std::string> log = WaitForLines(dir_.file("events.log"), 6);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[4], "start argc=1 pid=" + std::to_string(second.lowLongOfPSN));
  EXPECT_EQ(log[5], "oapp main=1 type=utf8 prdt=" + Hex(name));
  AEDisposeDesc(&open);
}

// A launched process is told running while it runs and not found once it
// has ended; the caller itself always runs.
TEST_F(LaunchServicesTest, ProcessInformationFollowsTheLaunchedProcess) {
  std::string bundle = MakeBundle(dir_.path(), "Brief", "brief", "brief",
                                  "#!/bin/sh\nread line < \"$(dirname \"$0\")/../../../go\"\n", 0755);
  ASSERT_EQ(0, mkfifo(dir_.file("go").c_str(), 0600));
  ProcessSerialNumber psn;
  ASSERT_EQ(Open(bundle, nullptr, &psn), noErr);
  ProcessInfoRec info = {sizeof(ProcessInfoRec), {0, 0}};
  EXPECT_EQ(noErr, GetProcessInformation(&psn, &info));
  EXPECT_EQ(psn.lowLongOfPSN, info.processNumber.lowLongOfPSN);
  // It ends when told to.
  int go = open(dir_.file("go").c_str(), O_WRONLY);
  ASSERT_GE(go, 0);
  ASSERT_EQ(1, write(go, "\n", 1));
  close(go);
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = GetProcessInformation(&psn, nullptr) == procNotFound;
    if (!ended) usleep(25000);
  }
  EXPECT_TRUE(ended);
  ProcessSerialNumber self = {0, kCurrentProcess};
  EXPECT_EQ(noErr, GetProcessInformation(&self, nullptr));
  EXPECT_EQ(paramErr, GetProcessInformation(nullptr, nullptr));
}

// An entry planted as a link, or a launch folder open to others, is refused.
TEST_F(LaunchServicesTest, PlantedFilesAreRefused) {
  std::string bundle = MakeRecorderBundle(dir_.path(), "Planted");
  std::string name = "P";
  AppleEvent open = MakeEvent(kAEOpenApplication, &name);
  ProcessSerialNumber psn;
  ASSERT_EQ(Open(bundle, &open, &psn), noErr);
  RecorderGuard firstGuard{bundle, static_cast<pid_t>(psn.lowLongOfPSN)};
  ASSERT_GE(WaitForLines(dir_.file("events.log"), 2).size(), 2u);
  std::string entry;
  for (const std::string &n : LaunchFolderContents(runtime_.path()))
    if (n.compare(0, 4, "app-") == 0) entry = runtime_.path() + "/chroma-launch/" + n;
  ASSERT_FALSE(entry.empty());
  // Replace the entry with a link to a copy: not followed, so the running
  // application is not found and a second one starts.
  ASSERT_EQ(rename(entry.c_str(), dir_.file("copy").c_str()), 0);
  ASSERT_EQ(symlink(dir_.file("copy").c_str(), entry.c_str()), 0);
  ProcessSerialNumber second;
  ASSERT_EQ(Open(bundle, &open, &second), noErr);
  RecorderGuard secondGuard{bundle, static_cast<pid_t>(second.lowLongOfPSN)};
  EXPECT_NE(second.lowLongOfPSN, psn.lowLongOfPSN);
  // The first one is no longer found through the registry.
  kill(static_cast<pid_t>(psn.lowLongOfPSN), SIGKILL);

  // A launch folder that others may enter is not used at all.
  ASSERT_EQ(chmod((runtime_.path() + "/chroma-launch").c_str(), 0755), 0);
  ProcessSerialNumber third;
  EXPECT_EQ(Open(bundle, &open, &third), kLSServerCommunicationErr);
  ASSERT_EQ(chmod((runtime_.path() + "/chroma-launch").c_str(), 0700), 0);
  AEDisposeDesc(&open);
}

}  // namespace
