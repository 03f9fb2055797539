// The main function of every test program. It runs the tests as GoogleTest's own main
// does; when a test was skipped (it lacked a right or a tool this run does not have: root,
// a mount, a display) and none failed, it exits with 77, which CTest reports as "Skipped"
// (each test's SKIP_RETURN_CODE): a run shows what it did not check instead of "Passed",
// also when the program's other tests passed. Each skipped test goes with its reason, a
// line each, to the file that the test launcher names in TARNWICK_TEST_SKIPS
// (tests/launch/with_own_home), which tells the run about them.
// A program that a filter (--gtest_filter or GTEST_FILTER) leaves with no test to run, or
// one of whose filter's patterns names no test of the program, fails without running any,
// naming the filter: a mistyped name would otherwise pass having checked nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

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

// Whether `name` matches `pattern`, where '*' stands for any text and '?' for any one
// character, as GoogleTest matches its filters.
bool matches_pattern(std::string_view name, std::string_view pattern) {
  std::size_t n = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t end = text.find(separator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool matches_any(std::string_view name, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    if (matches_pattern(name, pattern)) return true;
  }
  return false;
}

// What is wrong with the filter this run was given, read as GoogleTest reads it (positive
// patterns separated by ':', then '-' and the patterns left out); empty when each positive
// pattern names a test of this program and at least one test is left to run.
std::string filter_fault() {
  const std::string filter = GTEST_FLAG_GET(filter);
  const std::size_t dash = filter.find('-');
  const std::string positive = filter.substr(0, dash);
  const std::vector<std::string> wanted =
      positive.empty() && dash != std::string::npos ? std::vector<std::string>{"*"}
                                                    : split(positive, ':');
  const std::vector<std::string> left_out =
      dash == std::string::npos ? std::vector<std::string>{}
                                : split(std::string_view(filter).substr(dash + 1), ':');
  struct Test {
    std::string name;
    bool disabled;
  };
  // A test is disabled, as GoogleTest has it, when its suite's or its own name says so.
  const std::vector<std::string> disabling{"DISABLED_*", "*/DISABLED_*"};
  std::vector<Test> tests;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const char* name = suite.GetTestInfo(j)->name();
      tests.push_back({std::string(suite.name()) + "." + name,
                       matches_any(suite.name(), disabling) || matches_any(name, disabling)});
    }
  }
  for (const std::string& pattern : wanted) {
    bool named = false;
    for (const Test& test : tests) named = named || matches_pattern(test.name, pattern);
    if (!named) return "its pattern \"" + pattern + "\" matches no test of this program";
  }
  for (const Test& test : tests) {
    if (matches_any(test.name, wanted) && !matches_any(test.name, left_out) &&
        (GTEST_FLAG_GET(also_run_disabled_tests) || !test.disabled)) {
      return "";
    }
  }
  return "it leaves no test of this program to run";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  if (const std::string fault = filter_fault(); !fault.empty()) {
    std::fprintf(stderr, "The test filter \"%s\" is refused, no test was run: %s.\n",
                 GTEST_FLAG_GET(filter).c_str(), fault.c_str());
    return 1;
  }
  if (const char* file = std::getenv("TARNWICK_TEST_SKIPS"); file != nullptr && *file != '\0') {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder(file));
  }
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return 77;
  return status;
}
