// The main function of every test program. It runs the tests as GoogleTest's own main
// does, and when every test that ran was skipped (each lacked a right the run does not
// have: root, a mount, a display) it exits with 77, which CTest reports as "Skipped"
// (each test's SKIP_RETURN_CODE): a run without those rights shows what it did not check
// instead of "Passed".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
  if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    return 77;
  }
  return status;
}
