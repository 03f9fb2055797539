/*
 * Runs the path functions over tables of small cases for equality, order, and file name with
 * parent, and checks joining directly. The loops use non-fatal checks that print the paths, so one
 * run reports every failing row. The cases are text only, and no file has to exist.
 */
#include "support/path.hpp"

#include <gtest/gtest.h>

namespace tarnwick::support {
namespace {

TEST(Paths, CompareByComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // "a/../b" and "b" differ because ".." is kept: if "a" is a symbolic link, the two can name
  // different files.
  const Case cases[] = {
      {"a//b", "a/b", true}, {"a/b/", "a/b", true}, {"a/./b", "a/b", true},
      {"/a", "a", false},    {"./a", "a", false},   {"a/../b", "b", false},
      {"//a", "/a", true},   {"/", "//", true},     {"a/b", "a/c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(Paths, OrderByComponentsThenBytes) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      // A whole-text comparison would put "-" (0x2D) before "/" (0x2F).
      {"2026/01/05", "2026/01-old/31", std::strong_ordering::less},
      {"2026/01/05", "2026/01/05/", std::strong_ordering::equal},
      {"a/Z", "a/a", std::strong_ordering::less},
      {"a/\xC3\xA9", "a/z", std::strong_ordering::greater},  // bytes taken as unsigned
      {"a", "a/b", std::strong_ordering::less},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_paths(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // 0 <=> order turns less into greater and back and leaves equal alone, so swapping the
    // arguments must give the mirrored answer.
    EXPECT_EQ(compare_paths(c.b, c.a), 0 <=> c.order) << c.b << " vs " << c.a;
  }
}

TEST(Paths, SplitIntoFileNameAndParent) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
    std::optional<std::string> parent;
  };
  // An empty parent and no parent are different answers: "a" has the parent "", while "/" and ""
  // have none.
  const Case cases[] = {
      {"a/b.png", "b.png", "a"},
      {"/tmp/x/", "x", "/tmp"},
      {"/a", "a", "/"},
      {"a", "a", ""},
      {"a/.", "a", ""},
      {"a/..", std::nullopt, "a"},
      {"..", std::nullopt, ""},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
  }
  EXPECT_EQ(path_join("/cache/", "captures"), "/cache/captures");
  EXPECT_EQ(path_join("/cache", "/abs"), "/abs");
}

}  // namespace
}  // namespace tarnwick::support
