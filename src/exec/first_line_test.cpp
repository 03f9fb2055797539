/*
 * Checks which line is picked and what is trimmed from it, with plain and multi-byte white space.
 */
#include "src/exec/first_line.hpp"

#include <gtest/gtest.h>

namespace tarnwick::exec {
namespace {

TEST(FirstLine, IsTheFirstNonBlankLineTrimmed) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The wide spaces are U+00A0, U+2003 and U+3000. A carriage return inside a line neither ends it
  // nor is removed.
  const Case cases[] = {
      {"", ""},
      {"\n \t\r\n\n", ""},
      {"boom", "boom"},
      {"  boom  \r\nsecond", "boom"},
      {"\n\r\n   \n  error: no server\nmore", "error: no server"},
      {"last line without break \r", "last line without break"},
      {"\xC2\xA0\xE2\x80\x83 wide spaces \xE3\x80\x80\nx", "wide spaces"},
      {"a\rb\nc", "a\rb"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tarnwick::exec
