// The main of every test program: runs the tests and, when every test that
// ran was skipped (a private cupsd needs root), exits with kSkippedStatus so
// that CTest reports the program as skipped rather than passed.
#include <gtest/gtest.h>

namespace {
constexpr int kSkippedStatus = 77;
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  int status = RUN_ALL_TESTS();
  const testing::UnitTest &run = *testing::UnitTest::GetInstance();
  if (status == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
    return kSkippedStatus;
  return status;
}
