// The main of every test program: runs the tests and, when every test that
// ran was skipped (a private cupsd needs root), exits with kSkippedStatus so
// that CTest reports the program as skipped rather than passed.
//
// The per-user state the code under test keeps (the launch registry, the
// job-parameters application's marker locks and published port, GTK's and
// GLib's runtime files) goes to a runtime folder of the program's own,
// XDG_RUNTIME_DIR, removed at the end: never the user's own session folder,
// and nothing is left in /tmp. A test that needs another sets its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
constexpr int kSkippedStatus = 77;

// A new private folder under $TMPDIR (or /tmp), or "".
std::string MakeRuntimeFolder() {
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/chroma-test-runtime-XXXXXX";
  return mkdtemp(&path[0]) ? path : "";
}

// A death test's child that GoogleTest started as a program of its own
// ("threadsafe" style) ends by exit() inside the test: it keeps its
// parent's runtime folder, which the parent removes.
bool IsDeathTestChild(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--gtest_internal_run_death_test", 0) == 0) return true;
  return false;
}
}  // namespace

int main(int argc, char **argv) {
  const std::string runtime = IsDeathTestChild(argc, argv) ? std::string() : MakeRuntimeFolder();
  if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  const testing::UnitTest &run = *testing::UnitTest::GetInstance();
  if (!runtime.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
  }
  if (status == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
    return kSkippedStatus;
  return status;
}
