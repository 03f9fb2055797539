/*
 * Pairs words with their expected shell form, covering both the unchanged and the quoted path.
 */
#include "core/model/remote_hosts/shell_word.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

TEST(ShellWord, QuotesOnlyWhatTheShellWouldRead) {
  struct Case {
    std::string word;
    std::string quoted;
  };
  // Unquoted, ~root would become a home directory, * a list of file names, and a;b two commands.
  // An equals sign forces quotes only at the start.
  const Case cases[] = {
      {"host", "host"},
      {"a.b-c:d", "a.b-c:d"},
      {"me@h_1%2+3=4,5/6", "me@h_1%2+3=4,5/6"},
      {"", "''"},
      {"=x", "'=x'"},
      {"a=x", "a=x"},
      {"two words", "'two words'"},
      {"it's", "'it'\\''s'"},
      {"h\xc3\xa9te", "'h\xc3\xa9te'"},
      {"$(reboot)", "'$(reboot)'"},
      {"a;b", "'a;b'"},
      {"~root", "'~root'"},
      {"*", "'*'"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_word(c.word), c.quoted) << c.word;
}

}  // namespace
}  // namespace tarnwick::core
