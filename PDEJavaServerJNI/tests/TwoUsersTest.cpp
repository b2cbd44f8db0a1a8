// Two real Unix users on one machine, each pressing the pane's button in a
// dialog of their own (pane_press, run as that user) with one installation
// owned by root: each reaches that user's own job-parameters application
// (the peer's "answer" mode on the real Launchwarden), the port is
// published where only that user reads it, and what the other user puts
// under the marker's names (the old shared name, the user's own name)
// neither blocks nor answers the dialog. The users are made by the test and
// removed after; without root the test is skipped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"

namespace {

using linktest::PrintersTree;
using panetest::WriteFile;

std::string Read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// Whether pid is this process's descendant: its parents, followed up, reach
// this process.
bool IsDescendant(pid_t pid) {
  const pid_t self = getpid();
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == self) return true;
    const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    pid = static_cast<pid_t>(std::atoi(stat.c_str() + close + 4));  // ") S <ppid>"
  }
  return false;
}

// A Unix user of the test's own, removed with everything it ran and left.
// What it ran stays this process's descendant (the applications a press
// starts leave their parent, and come to this process as their subreaper):
// only those are ended, never another session's processes that have the same
// user id (a session with /etc of its own gives the id to a user of its own).
class UnixUser {
 public:
  explicit UnixUser(const std::string &name) : name_(name) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string command = "useradd --no-create-home --home-dir / --shell /usr/sbin/nologin --user-group " + name;
    // useradd and userdel refuse while another program holds the user
    // database's lock (tests that make users run side by side): try again.
    int status = 1;
    for (int attempt = 0; attempt < 100 && (status = std::system(command.c_str())) != 0; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (status != 0) return;
    struct passwd *entry = getpwnam(name.c_str());
    if (!entry) return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  ~UnixUser() {
    if (!uid_) return;
    // Its processes, each by its id (the applications it started).
    for (int round = 0; round < 50 && KillProcesses() > 0; ++round)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // What its markers and folders left in shared places.
    if (DIR *shm = opendir("/dev/shm")) {
      while (dirent *e = readdir(shm)) {
        std::string file = std::string("/dev/shm/") + e->d_name;
        struct stat st;
        if (lstat(file.c_str(), &st) == 0 && st.st_uid == uid_) unlink(file.c_str());
      }
      closedir(shm);
    }
    for (const char *stem : {"/tmp/chroma-", "/tmp/chroma-launch-"})
      std::system(("rm -rf '" + std::string(stem) + std::to_string(uid_) + "'").c_str());
    for (int attempt = 0; attempt < 100 && std::system(("userdel " + name_ + " 2>/dev/null").c_str()) != 0; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool ok() const { return uid_ != 0; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string &name() const { return name_; }

  // Runs argv as this user with the environment given; its standard output
  // and error go to the file (so that processes it starts and that outlive
  // it do not hold the test up). The exit status.
  int run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &output) const {
    pid_t child = fork();
    if (child == 0) {
      int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
      if (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
      std::vector<char *> args, envp;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      for (const std::string &e : env) envp.push_back(const_cast<char *>(e.c_str()));
      envp.push_back(nullptr);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  // Kills the user's processes that this process started, by their ids; how
  // many there were.
  int KillProcesses() const {
    int found = 0;
    DIR *proc = opendir("/proc");
    while (dirent *e = proc ? readdir(proc) : nullptr) {
      pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      struct stat st;
      if (pid <= 0 || stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != uid_ ||
          !IsDescendant(pid))
        continue;
      kill(pid, SIGKILL);
      ++found;
    }
    if (proc) closedir(proc);
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return found;
  }

  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

// What one press printed: its "key=value" lines and all of it.
struct Press {
  int exitStatus = -1;
  std::string out;
  std::string value(const std::string &key) const {
    size_t at = out.rfind("\n" + key + "=");
    if (at == std::string::npos) return "<no " + key + ">";
    at += key.size() + 2;
    return out.substr(at, out.find('\n', at) - at);
  }
  // The external parameters: every line after "external=".
  std::string external() const {
    size_t at = out.rfind("\nexternal=");
    return at == std::string::npos ? "<none>" : out.substr(at);
  }
};

class TwoUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "two Unix users are made for this test: it needs root";
    const std::string stem = "chroma" + std::to_string(getpid() % 100000);
    a_ = std::make_unique<UnixUser>(stem + "a");
    b_ = std::make_unique<UnixUser>(stem + "b");
    ASSERT_TRUE(a_->ok() && b_->ok()) << "useradd failed";
    // The installation, owned by root and readable by all, as a system
    // install is: nobody but root may write in it.
    chmod(tree_.scratch.path.c_str(), 0755);
    tree_.WriteAppPlist("<key>CFBundleExecutable</key><string>answer</string>\n");
    linktest::MakeDirs(tree_.app + "/Contents/MacOS");
    std::string preload = TWO_USERS_PRELOAD;
    WriteFile(tree_.app + "/Contents/MacOS/answer",
              "#!/bin/sh\n"
              "# The user's own answer: copies from the user id, the owner by name.\n" +
                  (preload.empty() ? std::string()
                                   : "LD_PRELOAD='" + preload +
                                         "' ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:"
                                         "allow_user_segv_handler=1\nexport LD_PRELOAD ASAN_OPTIONS\n") +
                  "exec '" TWO_USERS_JAVA "' -XX:-UsePerfData -Djava.awt.headless=true -Djava.library.path='" TWO_USERS_LIBRARY_DIR
                  "' -cp '" TWO_USERS_PEER_JAR "' com.quon.drune.druneutils.utils.LaunchwardenPeer answer "
                  "PrinterDriver___" +
                  tree_.name + " $(( $(id -u) % 90 + 2 )) $(id -un)\n");
    chmod((tree_.app + "/Contents/MacOS/answer").c_str(), 0755);
    // Each user's own runtime folder, as a desktop session has.
    for (UnixUser *user : {a_.get(), b_.get()}) {
      std::string run = tree_.scratch.path + "/run-" + user->name();
      mkdir(run.c_str(), 0700);
      chown(run.c_str(), user->uid(), user->gid());
    }
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }

  std::string Runtime(const UnixUser &user) const { return tree_.scratch.path + "/run-" + user.name(); }
  std::vector<std::string> Environment(const UnixUser &user) const {
    return {"PATH=/usr/bin:/bin", "HOME=/", "LANG=C.UTF-8", "XDG_RUNTIME_DIR=" + Runtime(user)};
  }
  Press PressAs(const UnixUser &user) {
    std::string output = tree_.scratch.path + "/press-" + user.name() + "-" + std::to_string(++presses_) + ".txt";
    Press press;
    press.exitStatus = user.run({TWO_USERS_PANE_PRESS, tree_.plugin, tree_.ppd}, Environment(user), output);
    press.out = "\n" + Read(output);
    return press;
  }
  std::string Copies(const UnixUser &user) const { return std::to_string(user.uid() % 90 + 2); }

  PrintersTree tree_{linktest::UniqueName("ChromaTwo")};
  std::unique_ptr<UnixUser> a_, b_;
  int presses_ = 0;
};

TEST_F(TwoUsersTest, EachUsersDialogReachesThatUsersApplicationAndNoOtherUserCanBlockOrAnswerIt) {
  const std::string marker = "/PrinterDriver___" + tree_.name;
  // B first: B's application runs and answers B.
  Press b1 = PressAs(*b_);
  ASSERT_EQ(0, b1.exitStatus) << b1.out;
  EXPECT_EQ("0", b1.value("status")) << b1.out;
  EXPECT_EQ(Copies(*b_), b1.value("copies")) << b1.out;
  EXPECT_TRUE(Contains(b1.external(), ">" + b_->name() + "<")) << b1.out;

  // B tries to block A: the marker's old shared name and A's own name, each
  // made by B with mode 0600 and its count taken, as a running application
  // would hold them.
  for (const std::string &name : {marker, marker + "." + std::to_string(a_->uid())}) {
    ASSERT_EQ(0, b_->run({"/usr/bin/python3", "-c",
                          "import ctypes, os, sys\n"
                          "rt = ctypes.CDLL('libc.so.6', use_errno=True)\n"
                          "rt.sem_open.restype = ctypes.c_void_p\n"
                          "s = rt.sem_open(sys.argv[1].encode(), os.O_CREAT, 0o600, 1)\n"
                          "sys.exit(0 if s and rt.sem_trywait(ctypes.c_void_p(s)) == 0 else 1)\n",
                          name},
                         Environment(*b_), tree_.scratch.path + "/block.txt"))
        << Read(tree_.scratch.path + "/block.txt");
    struct stat st;
    ASSERT_EQ(0, stat(("/dev/shm/sem." + name.substr(1)).c_str(), &st));
    EXPECT_EQ(b_->uid(), st.st_uid);
  }

  // A presses: A's own application starts and answers A, not B's.
  Press a1 = PressAs(*a_);
  ASSERT_EQ(0, a1.exitStatus) << a1.out;
  EXPECT_EQ("0", a1.value("status")) << a1.out;
  EXPECT_EQ(Copies(*a_), a1.value("copies")) << a1.out;
  EXPECT_TRUE(Contains(a1.external(), ">" + a_->name() + "<")) << a1.out;
  EXPECT_TRUE(Contains(a1.out, "PDE_PushButtonHandler: Java Server Application was launched successfully (0)"));
  EXPECT_TRUE(Contains(a1.out, "no usable semaphor; the holder lock alone marks this instance") ||
              Contains(a1.out, "No usable semaphor; the holder lock alone marks this instance"))
      << a1.out;

  // The port was published for A alone: A's file in A's folder, which no
  // one else may enter; the root-owned bundle was not written.
  std::string portFile = Runtime(*a_) + "/chroma/PrinterDriver___" + tree_.name + ".port.plist";
  struct stat st;
  ASSERT_EQ(0, stat(portFile.c_str(), &st)) << portFile;
  EXPECT_EQ(a_->uid(), st.st_uid);
  ASSERT_EQ(0, stat((Runtime(*a_) + "/chroma").c_str(), &st));
  EXPECT_EQ(a_->uid(), st.st_uid);
  EXPECT_EQ(0u, st.st_mode & 077);
  EXPECT_FALSE(Contains(Read(tree_.app + "/Contents/Info.plist"), "PDE_PORT"));

  // Both applications run; each press reaches its own user's, with no new
  // launch.
  Press b2 = PressAs(*b_);
  EXPECT_EQ(Copies(*b_), b2.value("copies")) << b2.out;
  EXPECT_FALSE(Contains(b2.out, "Start java server")) << b2.out;
  Press a2 = PressAs(*a_);
  EXPECT_EQ(Copies(*a_), a2.value("copies")) << a2.out;
  EXPECT_FALSE(Contains(a2.out, "Start java server")) << a2.out;
  EXPECT_NE(Copies(*a_), Copies(*b_)) << "the two users' answers must differ for the test to tell them apart";
}

}  // namespace
