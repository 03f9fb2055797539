#include "support/captured_stderr.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tarnwick::support {
namespace {

TEST(CapturedStderr, TakesWhatTheProcessAndItsChildrenWroteAndGivesStderrBack) {
  CapturedStderr outer;
  {
    CapturedStderr inner;
    std::fprintf(stderr, "from stdio, ");
    const pid_t child = ::fork();
    if (child == 0) {
      ::write(STDERR_FILENO, "from a child", 12);
      ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(inner.take(), "from stdio, from a child");
    std::fprintf(stderr, "after");
    EXPECT_EQ(inner.take(), "from stdio, from a child");
  }
  EXPECT_EQ(outer.take(), "after");
}

// What a test killed in the middle of a capture would leave is a file with no name.
TEST(CapturedStderr, KeepsTheTextInAFileWithoutAName) {
  CapturedStderr captured;
  struct stat file {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &file), 0);
  const auto links = file.st_nlink;
  captured.take();
  EXPECT_EQ(links, 0u);
}

}  // namespace
}  // namespace tarnwick::support
