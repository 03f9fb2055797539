/*
 * Checks how the text a page sends is read into a PageMessage, whose variant tells what arrived.
 * The first test compares only which alternative came out for valid, unknown and malformed texts;
 * the other two open the invoke and drag alternatives and compare their fields. Each text goes
 * straight into read_page_message, so the tests need no page and no running shell.
 */
#include "platform/window_shell/page_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::platform::window_shell {
namespace {

// The order must follow the alternatives of the variant in PageMessage, because kind_of casts the
// index: index 2 becomes Kind::Drag. An alternative inserted there needs its name at the same
// place here.
enum class Kind { Invoke, Loaded, Drag, Ignored, ProtocolError };

Kind kind_of(const PageMessage& message) { return static_cast<Kind>(message.value.index()); }

TEST(PageMessage, ReadsEachKindAndRefusesWhatIsNoMessage) {
  struct Case {
    std::string why;
    std::string text;
    Kind kind;
  };
  const std::vector<Case> cases = {
      {"an invoke with arguments", R"({"type":"invoke","id":7,"cmd":"get_snapshot","args":{}})",
       Kind::Invoke},
      // The shell, not the reader, refuses arguments that are not an object, with the
      // argument error the page can show.
      {"an invoke with arguments of another type", R"({"type":"invoke","id":7,"cmd":"x","args":3})",
       Kind::Invoke},
      {"the page finished loading", R"({"type":"loaded"})", Kind::Loaded},
      {"a drop", R"({"type":"drag","kind":"drop","x":1.5,"y":2,"paths":["/a.png"]})", Kind::Drag},
      {"a drag of an unknown kind", R"({"type":"drag","kind":"fling"})", Kind::Ignored},
      {"a type of a later shell", R"({"type":"resize"})", Kind::Ignored},
      {"not JSON", "{", Kind::ProtocolError},
      {"not an object", "[]", Kind::ProtocolError},
      {"no type", R"({"id":1})", Kind::ProtocolError},
      {"an invoke without a command", R"({"type":"invoke","id":1})", Kind::ProtocolError},
      {"an invoke with a negative id", R"({"type":"invoke","id":-1,"cmd":"x"})",
       Kind::ProtocolError},
      {"an invoke with a fractional id", R"({"type":"invoke","id":1.5,"cmd":"x"})",
       Kind::ProtocolError},
      {"a key given twice", R"({"type":"invoke","type":"loaded"})", Kind::ProtocolError},
      {"nesting far past the limit",
       R"({"type":"invoke","id":1,"cmd":"x","args":)" + std::string(100'000, '[') +
           std::string(100'000, ']') + "}",
       Kind::ProtocolError},
  };
  // EXPECT, not ASSERT, so that one wrong case does not hide the ones after it; the reason is
  // printed only on a failure.
  for (const Case& c : cases) EXPECT_EQ(kind_of(read_page_message(c.text)), c.kind) << c.why;
}

TEST(PageMessage, AnInvokeCarriesItsIdCommandAndArguments) {
  auto message = read_page_message(R"({"type":"invoke","id":42,"cmd":"drop_on","args":{"n":1}})");
  // get_if gives null for another alternative, so the assertion below must come before the first
  // use of the pointer.
  const auto* call = std::get_if<PageMessage::Invoke>(&message.value);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 42u);
  EXPECT_EQ(call->command, "drop_on");
  EXPECT_EQ(call->args, support::Json({{"n", 1}}));

  // Without "args" the invoke is still accepted, and its arguments read as an empty object, not as
  // null.
  auto bare = read_page_message(R"({"type":"invoke","id":1,"cmd":"get_snapshot"})");
  ASSERT_TRUE(std::holds_alternative<PageMessage::Invoke>(bare.value));
  EXPECT_EQ(std::get<PageMessage::Invoke>(bare.value).args, support::Json::object());
}

TEST(PageMessage, ADragKeepsPathsOnlyForADrop) {
  auto drop = read_page_message(R"({"type":"drag","kind":"drop","x":3,"paths":["/a","/b"]})");
  const auto& event = std::get<PageMessage::Drag>(drop.value).event;
  EXPECT_EQ(event.kind, DragDropEvent::Kind::Drop);
  EXPECT_EQ(event.x, 3.0);
  EXPECT_EQ(event.y, 0.0);  // absent: zero
  EXPECT_EQ(event.paths, (std::vector<std::string>{"/a", "/b"}));

  // The same "paths" key that fills the list for a drop is passed over here: the kind decides, not
  // the presence of the key.
  auto over = read_page_message(R"({"type":"drag","kind":"over","x":"far","paths":["/a"]})");
  const auto& moved = std::get<PageMessage::Drag>(over.value).event;
  EXPECT_EQ(moved.x, 0.0);  // not a number: zero
  EXPECT_TRUE(moved.paths.empty());
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
