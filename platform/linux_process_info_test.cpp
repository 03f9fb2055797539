// Lines of /proc/<pid>/stat as the Linux reader reads them.
#include "platform/linux_process_info.hpp"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// The fields after the name of a real line, with utime 7, stime 3 and starttime 4242.
constexpr const char* kRest =
    " S 100 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242 8000000 400 "
    "18446744073709551615";

struct StatCase {
  std::string line;
  std::optional<ProcStat> want;
};

TEST(ParseProcStat, ReadsTheNameWholeAndTheNumbersAfterIt) {
  const StatCase cases[] = {
      {std::string("123 (bash)") + kRest, ProcStat{"bash", 100, 10, 4242}},
      // A name may hold blanks and parentheses; it ends at the last ")".
      {std::string("123 (a) b (c))") + kRest, ProcStat{"a) b (c)", 100, 10, 4242}},
      {std::string("123 ()") + kRest, ProcStat{"", 100, 10, 4242}},
      {"123 (bash) S 100 200", std::nullopt},
      {std::string("123 bash") + kRest, std::nullopt},
      {std::string("123 (x) S -1 200 200 34816 200 4194304 500 0 0 0 7 3 0 0 20 0 1 0 4242"),
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proc_stat(c.line), c.want) << c.line;
}

}  // namespace
}  // namespace tarnwick::platform
