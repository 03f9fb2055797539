// The tree reply: every surface of type terminal, every failure with its own text.
#include "src/transports/cmux/parse_tree.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarnwick::transports::cmux {
namespace {

// The four ids all differ, so a parser that put one into the wrong field of TreeSurface would fail
// the comparison.
constexpr const char* kW = "0a0a0a0a-0000-4000-8000-00000000000a";
constexpr const char* kWs = "1a1a1a1a-0000-4000-8000-00000000001a";
constexpr const char* kP = "2a2a2a2a-0000-4000-8000-00000000002a";
constexpr const char* kS = "3A3A3A3A-0000-4000-8000-00000000003A";  // upper case is a UUID too

// A tree of one window, workspace and pane holding `surfaces`.
std::string tree_with(const std::string& surfaces) {
  // Doubled braces are literal ones to fmt; the single pairs take the three ids and the surfaces.
  // `surfaces` is pasted in as raw JSON, so a test can pass broken entries, several separated by
  // commas, or nothing.
  return fmt::format(
      R"({{"ok":true,"result":{{"windows":[{{"id":"{}","workspaces":[{{"id":"{}","title":"api","panes":[{{"id":"{}","surfaces":[{}]}}]}}]}}]}}}})",
      kW, kWs, kP, surfaces);
}

// One reply covers the lenient paths: a browser surface with a bad id is skipped, a padded tty is
// trimmed, a blank tty becomes none, and a numeric title becomes empty. The upper-case id must
// come back unchanged.
TEST(ParseTree, ReadsTerminalSurfacesInOrder) {
  const std::string second = "3b3b3b3b-0000-4000-8000-00000000003b";
  auto parsed = parse_tree(tree_with(
      fmt::format(R"({{"type":"browser","id":"not a uuid"}},)"
                  R"({{"type":"terminal","id":"{}","tty":" /dev/ttys004 ","title":"zsh"}},)"
                  R"({{"type":"terminal","id":"{}","tty":"   ","title":7}})",
                  kS, second)));
  // ASSERT ends the test on a refusal, since dereferencing `parsed` below needs a value.
  ASSERT_TRUE(parsed) << parsed.error().debug();
  const std::vector<TreeSurface> expected = {
      {kS, kP, kWs, "api", kW, "zsh", "/dev/ttys004"},
      {second, kP, kWs, "api", kW, "", std::nullopt},
  };
  EXPECT_EQ(*parsed, expected);
}

// A reply and the exact transport text it must be refused with.
struct TreeFailure {
  std::string reply;
  std::string text;
};

TEST(ParseTree, RefusesTheFirstFaultWithItsText) {
  // A std::string, because the cases join it to raw literals with +, which two plain character
  // pointers do not support.
  const std::string w = kW;
  const std::string ws = kWs;
  // The cases go down the tree level by level. The bad ids each break one rule of is_uuid_text: a
  // workspace id of 35 characters, a pane id with "_" at position 8, and a surface id ending in
  // "g". The case without surfaces cuts 14 characters, the length of `,"surfaces":[]`, out of an
  // otherwise valid tree.
  const TreeFailure cases[] = {
      {R"({"ok":false})", "tree reported not ok"},
      {R"({"ok":true,"result":{}})", "tree has no windows"},
      {R"({"ok":true})", "tree has no windows"},
      {R"({"ok":true,"result":{"windows":{}}})", "tree windows is not an array"},
      {R"({"ok":true,"result":{"windows":[{"id":"w1","workspaces":[]}]}})",
       "tree window id is not a UUID"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w + R"("}]}})",
       "tree window is missing workspaces"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w + R"(","workspaces":7}]}})",
       "tree workspaces is not an array"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w +
           R"(","workspaces":[{"id":"1a1a1a1a-0000-4000-8000-00000000001","panes":[]}]}]}})",
       "tree workspace id is not a UUID"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w + R"(","workspaces":[{"id":")" + ws +
           R"("}]}]}})",
       "tree workspace is missing panes"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w + R"(","workspaces":[{"id":")" + ws +
           R"(","panes":null}]}]}})",
       "tree panes is not an array"},
      {R"({"ok":true,"result":{"windows":[{"id":")" + w + R"(","workspaces":[{"id":")" + ws +
           R"(","panes":[{"id":"2a2a2a2a_0000-4000-8000-00000000002a","surfaces":[]}]}]}]}})",
       "tree pane id is not a UUID"},
      {tree_with("").replace(tree_with("").find(R"(,"surfaces":[])"), 14, ""),
       "tree pane is missing surfaces"},
      {tree_with(R"("terminal")"), "tree surface is not an object"},
      {tree_with(R"({"id":"x"})"), "tree surface is missing type"},
      {tree_with(R"({"type":1})"), "tree surface type is not a string"},
      {tree_with(R"({"type":"terminal","id":"3a3a3a3a-0000-4000-8000-00000000003g"})"),
       "tree id is not a UUID"},
      // The first fault wins, even when a later surface is fine.
      {tree_with(R"({"type":"terminal"},{"type":"terminal","id":")" + std::string(kS) + R"("})"),
       "tree id is not a UUID"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_tree(c.reply);
    // The reply is printed with a failure because the loop gives no other sign of which case it
    // was.
    ASSERT_FALSE(parsed) << c.reply;
    // Compares the whole refusal, so the right text under another kind of refusal would fail too.
    EXPECT_EQ(parsed.error(), EndpointRefusal::transport(c.text)) << c.reply;
  }
  // Text that is not JSON names the reader's complaint.
  auto malformed = parse_tree("{\"ok\":tru");
  ASSERT_FALSE(malformed);
  // Only the prefix is fixed; what follows comes from the JSON reader and may change its wording.
  EXPECT_TRUE(malformed.error().text().starts_with("malformed tree: ")) << malformed.error().text();
}

}  // namespace
}  // namespace tarnwick::transports::cmux
