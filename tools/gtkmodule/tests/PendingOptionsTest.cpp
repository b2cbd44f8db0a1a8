// The job options dialogs leave for their jobs: taken once, by this process
// or by a process it started (through the per-user hand-over file), never
// by an unrelated process, never past their time; the file and its folder
// the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "PendingOptions.h"
#include "support/ScratchDir.h"

namespace {

// One runtime folder for the program (GLib reads XDG_RUNTIME_DIR once),
// emptied before each test.
class PendingOptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    runtime_ = new chroma_test::ScratchDir("pending-options");
    setenv("XDG_RUNTIME_DIR", runtime_->path().c_str(), 1);
  }
  static void TearDownTestSuite() { delete runtime_; }
  void SetUp() override {
    ASSERT_TRUE(runtime_->ok());
    // What a test left in this process is not the next one's.
    for (const char *printer : {"Chroma", "Other"}) PendingWithdraw(printer);
    chroma_test::RemoveTree(Folder());
  }

  static std::string Folder() { return runtime_->path() + "/chromapane-gtk"; }

  static void Leave(const char *printer, const char *value, const char *primary = nullptr) {
    const char *names[] = {"cups-com.quon.print.PrintSettingsTicket.JTExtParams", "cups-com.quon.test.Value"};
    const char *values[] = {"com.quon.print.PrintSettingsTicket.JTExtParamsChroma", value};
    ModuleJobOptions options = {printer, 2, names, values, primary, primary ? "the reason" : nullptr};
    PendingLeave(&options);
  }

  // The value a take finds ("" for none, "refused: ..." for a refusal).
  static std::string Taken(const char *printer, gboolean fromStarters = TRUE) {
    PendingOptions *options = PendingTake(printer, fromStarters);
    if (!options) return "";
    std::string out = options->primary ? std::string("refused: ") + options->primary + ": " + options->secondary
                                       : static_cast<const char *>(options->values->pdata[1]);
    PendingOptionsFree(options);
    return out;
  }

  // What a take in a child process (one this process started) finds.
  static std::string TakenInChild(const char *printer) {
    return InChild([printer] { return Taken(printer); });
  }

  // Runs the function in a child process: what it returned.
  static std::string InChild(const std::function<std::string()> &run) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
      close(out[0]);
      std::string result = run();
      ssize_t n = write(out[1], result.data(), result.size());
      _exit(n == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.append(buffer, n);
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return result;
  }

  static std::string FileText() {
    gchar *path = PendingFilePath();
    std::string text;
    chroma_test::ReadFile(path, &text);
    g_free(path);
    return text;
  }

  static chroma_test::ScratchDir *runtime_;
};

chroma_test::ScratchDir *PendingOptionsTest::runtime_ = nullptr;

TEST_F(PendingOptionsTest, TakenOnceInTheProcessThatLeftThem) {
  Leave("Chroma", "first");
  EXPECT_EQ("", Taken("Other"));
  EXPECT_EQ("first", Taken("Chroma"));
  EXPECT_EQ("", Taken("Chroma"));
  // The file holds nothing more once they are taken.
  EXPECT_EQ("", FileText());
}

TEST_F(PendingOptionsTest, ALaterOkReplacesTheEarlierOptionsOfItsPrinter) {
  Leave("Chroma", "first");
  Leave("Other", "other");
  Leave("Chroma", "second");
  EXPECT_EQ(std::string::npos, FileText().find("first"));
  EXPECT_EQ("second", Taken("Chroma"));
  EXPECT_EQ("other", Taken("Other"));
}

// The sending process is one this process started (a browser's print
// backend): it takes them from the file, and they are then gone here too.
TEST_F(PendingOptionsTest, AProcessItStartedTakesThemOnce) {
  Leave("Chroma", "for the backend");
  EXPECT_EQ("", TakenInChild("Other"));
  EXPECT_EQ("for the backend", TakenInChild("Chroma"));
  EXPECT_EQ("", TakenInChild("Chroma"));
  EXPECT_EQ("", Taken("Chroma"));
}

// A child of a child: the chain of starters is followed up.
TEST_F(PendingOptionsTest, AGrandchildTakesThem) {
  Leave("Chroma", "two levels down");
  EXPECT_EQ("two levels down", InChild([] { return TakenInChild("Chroma"); }));
}

// A process that did not start this one (here: a sibling) never takes
// what a dialog of another application left.
TEST_F(PendingOptionsTest, AnUnrelatedProcessTakesNothing) {
  // The first child leaves options and stays (its pid and start time must
  // stay valid) until the second child has looked.
  int hold[2];
  ASSERT_EQ(0, pipe(hold));
  pid_t writer = fork();
  if (writer == 0) {
    close(hold[1]);
    Leave("Chroma", "another application's");
    char c;
    (void)!read(hold[0], &c, 1);
    _exit(0);
  }
  close(hold[0]);
  ASSERT_TRUE([&] {
    for (int i = 0; i < 200; ++i) {
      if (FileText().find("another application's") != std::string::npos) return true;
      usleep(10000);
    }
    return false;
  }());
  EXPECT_EQ("", TakenInChild("Chroma"));
  EXPECT_EQ("", Taken("Chroma"));
  EXPECT_NE(std::string::npos, FileText().find("another application's"));
  close(hold[1]);
  waitpid(writer, nullptr, 0);
}

// A refusal travels as a refusal: the job is held, not printed without.
TEST_F(PendingOptionsTest, ARefusalIsHandedOverAsARefusal) {
  Leave("Chroma", "unused", "The job parameters cannot be sent with this job.");
  EXPECT_EQ("refused: The job parameters cannot be sent with this job.: the reason", TakenInChild("Chroma"));
}

// A job whose settings carry the parameters already takes nothing from
// the file; the options stay for the job they were left for.
TEST_F(PendingOptionsTest, NotFromTheFileWhenTheJobCarriesThemAlready) {
  Leave("Chroma", "kept");
  EXPECT_EQ("", InChild([] { return Taken("Chroma", FALSE); }));
  EXPECT_EQ("kept", Taken("Chroma"));
}

// Options past their time are taken by no one.
TEST_F(PendingOptionsTest, StaleOptionsExpire) {
  Leave("Chroma", "stale");
  gchar *path = PendingFilePath();
  GKeyFile *file = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(file, path, G_KEY_FILE_NONE, nullptr));
  gchar **groups = g_key_file_get_groups(file, nullptr);
  ASSERT_NE(nullptr, groups[0]);
  gchar *old = g_strdup_printf("%" G_GINT64_FORMAT,
                               g_get_real_time() - (kPendingLifetimeSeconds + 1) * G_USEC_PER_SEC);
  g_key_file_set_string(file, groups[0], "written", old);
  ASSERT_TRUE(g_key_file_save_to_file(file, path, nullptr));
  g_free(old);
  g_strfreev(groups);
  g_key_file_free(file);
  g_free(path);
  EXPECT_EQ("", TakenInChild("Chroma"));
  EXPECT_EQ("", FileText());
}

// The folder and the file are the user's alone.
TEST_F(PendingOptionsTest, FolderAndFileAreTheUsersAlone) {
  Leave("Chroma", "private");
  gchar *path = PendingFilePath();
  struct stat file, folder;
  ASSERT_EQ(0, stat(path, &file));
  ASSERT_EQ(0, stat(Folder().c_str(), &folder));
  EXPECT_EQ(0600u, file.st_mode & 0777);
  EXPECT_EQ(0700u, folder.st_mode & 0777);
  EXPECT_EQ(geteuid(), file.st_uid);
  g_free(path);
}

// A folder others can reach is not used: nothing is handed over through
// it, and the process's own job still gets its options.
TEST_F(PendingOptionsTest, AFolderOthersCanReachIsNotUsed) {
  const std::string folder = Folder();
  ASSERT_EQ(0, mkdir(folder.c_str(), 0777));
  ASSERT_EQ(0, chmod(folder.c_str(), 0777));
  Leave("Chroma", "own");
  EXPECT_EQ("", FileText());
  EXPECT_EQ("", TakenInChild("Chroma"));
  EXPECT_EQ("own", Taken("Chroma"));
}

// An OK whose pane chose no parameters is handed over as that (no names),
// so that the sending process tells "none chosen" from "nothing known".
TEST_F(PendingOptionsTest, NoneChosenIsHandedOverAsNoneChosen) {
  ModuleJobOptions none = {"Chroma", 0, nullptr, nullptr, nullptr, nullptr};
  PendingLeave(&none);
  EXPECT_EQ("none chosen", InChild([] {
              gchar *why = nullptr;
              PendingOptions *options = PendingTake("Chroma", TRUE, &why);
              std::string out = !options ? std::string("nothing: ") + (why ? why : "(no reason)")
                                : options->primary ? "refused"
                                : options->names->len == 0 ? "none chosen"
                                                           : "some";
              PendingOptionsFree(options);
              g_free(why);
              return out;
            }));
}

// When nothing is found, the sending process learns whether the file held
// nothing for it or could not be read at all: each way the hand-over
// folder or file can be unusable gives a reason, and a file read whole
// that holds nothing for the printer gives none.
TEST_F(PendingOptionsTest, AnUnusableHandOverIsToldFromAnEmptyOne) {
  struct Case {
    const char *name;
    std::function<void(const std::string &folder)> make;
    const char *reason;  // "" for none
  } cases[] = {
      {"nothing left", [](const std::string &) {}, ""},
      {"another printer's options", [](const std::string &) { Leave("Other", "not for it"); }, ""},
      {"a folder others can reach", [](const std::string &f) { mkdir(f.c_str(), 0777); chmod(f.c_str(), 0777); },
       "is not a folder of this user's alone"},
      {"a file in the folder's place", [](const std::string &f) { chroma_test::WriteFile(f, "x"); },
       "is not a folder of this user's alone"},
      {"a link in the folder's place",
       [](const std::string &f) {
         mkdir((f + "-elsewhere").c_str(), 0700);
         (void)!symlink((f + "-elsewhere").c_str(), f.c_str());
       },
       "is not a folder of this user's alone"},
      {"a folder in the file's place", [](const std::string &f) { mkdir(f.c_str(), 0700); mkdir((f + "/pending").c_str(), 0700); },
       "is not a file of this user's own"},
      {"a file that is no key file",
       [](const std::string &f) {
         mkdir(f.c_str(), 0700);
         chroma_test::WriteFile(f + "/pending", "[broken\n");
       },
       "cannot read"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Folder();
    chroma_test::RemoveTree(folder);
    chroma_test::RemoveTree(folder + "-elsewhere");
    c.make(folder);
    std::string found = InChild([] {
      gchar *why = nullptr;
      PendingOptions *options = PendingTake("Chroma", TRUE, &why);
      std::string out = options ? "taken" : why ? why : "";
      PendingOptionsFree(options);
      g_free(why);
      return out;
    });
    if (!*c.reason) EXPECT_EQ("", found);
    else EXPECT_NE(std::string::npos, found.find(c.reason)) << found;
    chroma_test::RemoveTree(folder);
    chroma_test::RemoveTree(folder + "-elsewhere");
  }
}

// A runtime folder that takes no new file (read-only): the hand-over
// cannot be made, and the sending process is told so.
TEST_F(PendingOptionsTest, AReadOnlyRuntimeFolderIsToldAsUnreadable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder all the same";
  ASSERT_EQ(0, chmod(runtime_->path().c_str(), 0500));
  Leave("Chroma", "own");
  std::string found = InChild([] {
    gchar *why = nullptr;
    PendingOptions *options = PendingTake("Chroma", TRUE, &why);
    std::string out = options ? "taken" : why ? why : "";
    PendingOptionsFree(options);
    g_free(why);
    return out;
  });
  ASSERT_EQ(0, chmod(runtime_->path().c_str(), 0700));
  EXPECT_NE(std::string::npos, found.find("cannot make")) << found;
  EXPECT_EQ("own", Taken("Chroma"));
}

TEST(ProcessIdentity, NamesAProcessByItsPidAndStartTime) {
  int parent = 0;
  gchar *self = ProcessIdentity(getpid(), &parent);
  ASSERT_NE(nullptr, self);
  EXPECT_EQ(getppid(), parent);
  EXPECT_EQ(0u, std::string(self).find(std::to_string(getpid()) + ":"));
  g_free(self);
  EXPECT_EQ(nullptr, ProcessIdentity(0x7ffffff0, nullptr));
}

}  // namespace
