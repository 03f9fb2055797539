// The main function of every test program. It runs the tests as GoogleTest's own main
// does; when a test was skipped (it lacked a right or a tool this run does not have: root,
// a mount, a display) and none failed, it exits with 77, which CTest reports as "Skipped"
// (each test's SKIP_RETURN_CODE): a run shows what it did not check instead of "Passed",
// also when the program's other tests passed. Each skipped test goes with its reason, a
// line each, to the file that the test launcher names in TARNWICK_TEST_SKIPS
// (tests/launch/with_own_home), which tells the run about them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The reason a skip gave, on one line; empty when none of `result`'s parts is a skip.
std::string skip_reason(const ::testing::TestResult& result) {
  std::string reason;
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (part.skipped()) reason = part.message();
  }
  for (char& c : reason) {
    if (c == '\n') c = ' ';
  }
  return reason;
}

class SkipRecorder : public ::testing::EmptyTestEventListener {
 public:
  explicit SkipRecorder(std::string file) : file_(std::move(file)) {}

  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Skipped()) return;
    std::string reason = skip_reason(*test.result());
    // A skip in the suite's set-up is recorded on the suite, not on its tests.
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (reason.empty() && suite != nullptr) reason = skip_reason(suite->ad_hoc_test_result());
    std::ofstream(file_, std::ios::app)
        << test.test_suite_name() << "." << test.name() << ": "
        << (reason.empty() ? "skipped without a reason" : reason) << "\n";
  }

 private:
  std::string file_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (const char* file = std::getenv("TARNWICK_TEST_SKIPS"); file != nullptr && *file != '\0') {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(file));
  }
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return status;
}
