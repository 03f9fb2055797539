/*
 * Checks the JSON names of the transports and the strict reading and writing of session keys.
 * Texts go through one helper that parses and then reads, so a refusal by either step reaches the
 * test as the same kind of error. Refusals are matched by a part of their message, which ties
 * these tests to the wording.
 */
#include "core/model/sessions/session_key.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

// A parse error is passed on as it is, so the case table can hold texts without regard to which
// step refuses them.
support::JsonResult<SessionKey> read_key(std::string_view text) {
  auto json = support::parse_json(text);
  if (!json) return support::unexpected(json.error());
  return SessionKey::from_json(*json);
}

TEST(Transport, NamesFollowTheOrdinals) {
  EXPECT_EQ(json_name(Transport::AppleTerminal), "appleTerminal");
  EXPECT_EQ(json_name(Transport::SshTmux), "sshTmux");
  EXPECT_EQ(ordinal(Transport::SshTmux), 7u);
  // Reading the name at index i must give the transport with ordinal i, so reordering the names or
  // the enum alone fails here.
  for (std::size_t i = 0; i < kTransportCount; ++i) {
    auto read = read_transport(support::Json(std::string(kTransportNames[i])), "$");
    ASSERT_TRUE(read) << kTransportNames[i];
    EXPECT_EQ(ordinal(*read), i);
  }
}

TEST(Transport, ReadIsCaseSensitiveAndListsTheNames) {
  auto read = read_transport(support::Json("AppleTerminal"), "$");
  // Only the first letter's case differs from the valid name.
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("unknown variant `AppleTerminal`"), std::string::npos);
  EXPECT_NE(read.error().message.find("`sshTmux`"), std::string::npos);
  // A transport is read by name only; its ordinal as a number is refused.
  EXPECT_FALSE(read_transport(support::Json(2), "$"));
}

TEST(SessionKey, WritesItsThreeKeysInOrder) {
  SessionKey key{Transport::Tmux, "tmux:default:%12", 3};
  // Comparing the whole text also fixes the key order and the absence of spaces, which comparing
  // parsed values would not.
  EXPECT_EQ(support::to_compact_json(key.to_json()),
            R"({"transport":"tmux","id":"tmux:default:%12","generation":3})");
  auto back = SessionKey::from_json(key.to_json());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, key);
}

TEST(SessionKey, ReadsTheLargestGeneration) {
  // This is the largest 64-bit value; a reader that went through a double would not return it
  // exactly.
  auto key = read_key(R"({"transport":"sshTmux","id":"x","generation":18446744073709551615})");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->generation, 18446744073709551615u);
  EXPECT_EQ(key->transport, Transport::SshTmux);
}

TEST(SessionKey, StrictReaderRefusals) {
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Each text departs from a valid key in one way. The generation 18446744073709551616 is one
  // above the 64-bit limit and draws the same "floating point" refusal as 1.0, not a range
  // message.
  const Case cases[] = {
      {R"({"transport":"tmux","id":"a","generation":1,"extra":0})", "unknown field `extra`"},
      {R"({"transport":"tmux","id":"a","generation":1,"id":"b"})", "duplicate key `id`"},
      {R"({"transport":"tmux","id":"a"})", "missing field `generation`"},
      {R"({"id":"a","generation":1})", "missing field `transport`"},
      {R"({"transport":"tmux","id":"a","generation":-1})", "non-negative"},
      {R"({"transport":"tmux","id":"a","generation":1.0})", "floating point"},
      {R"({"transport":"tmux","id":"a","generation":18446744073709551616})", "floating point"},
      {R"({"transport":"tmux","id":7,"generation":1})", "expected a string"},
      {R"({"transport":"Tmux","id":"a","generation":1})", "unknown variant"},
      {R"(["tmux","a",1])", "expected a map"},
  };
  for (const auto& c : cases) {
    auto key = read_key(c.text);
    // Stops the test at a text that was wrongly accepted, since the next line needs an error to
    // read.
    ASSERT_FALSE(key) << c.text;
    EXPECT_NE(key.error().message.find(c.message_part), std::string::npos)
        << c.text << " gave " << key.error().describe();
  }
}

TEST(SessionKey, UnknownFieldErrorNamesTheExpectedKeys) {
  auto key = read_key(R"({"transport":"tmux","id":"a","generation":1,"label":"x"})");
  ASSERT_FALSE(key);
  // The message lists the accepted keys in the order in which they are written.
  EXPECT_NE(key.error().message.find("`transport`, `id` or `generation`"), std::string::npos)
      << key.error().message;
  // The same text without the label is accepted, so the extra key alone caused the refusal.
  EXPECT_TRUE(read_key(R"({"transport":"tmux","id":"a","generation":1})"));
}

}  // namespace
}  // namespace tarnwick::core
