/*
 * Runs without_paths over a table of texts. The rows cover punctuation kept around a masked path,
 * a lone slash, collapsed white space, an empty text and words with no core at all.
 */
#include "src/transports/tmux/without_paths.hpp"

#include <gtest/gtest.h>

namespace tarnwick::transports::tmux {
namespace {

TEST(WithoutPaths, MasksPathLikeWordsOnly) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"error: /var/folders/x (denied)", "error: <path> (denied)"},
      {"a / b", "a / b"},
      {"a/b, c", "<path>, c"},
      {"(no such file or directory: /tmp/tmux-501/x)", "(no such file or directory: <path>)"},
      {"  spaced \t out\n words ", "spaced out words"},
      {"\"/x/y\";", "\"<path>\";"},
      {"plain text", "plain text"},
      {"", ""},
      {"(( ))", "(( ))"},
  };
  for (const auto& c : cases) EXPECT_EQ(without_paths(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace tarnwick::transports::tmux
