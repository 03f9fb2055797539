/*
 * Checks the JSON form of a stored host and of its display counterpart in both directions. Writing
 * is compared as exact text, which fixes the key order and the layout; reading is tried with
 * extra, absent and wrongly typed fields.
 */
#include "core/model/remote_hosts/remote_host.hpp"

#include <gtest/gtest.h>

#include "support/json_parse.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

// Unwraps the parse result unchecked, so the texts given here must be valid JSON even where
// from_json is meant to refuse them.
support::Json json(std::string_view text) { return support::parse_json(text).value(); }

TEST(RemoteHostConfig, WritesEveryKeyWithNullForNoLabel) {
  RemoteHostConfig host{"build-1", std::nullopt, "2026-03-01T10:00:00.000+01:00"};
  EXPECT_EQ(support::to_compact_json(host.to_json()),
            R"({"alias":"build-1","label":null,"addedAt":"2026-03-01T10:00:00.000+01:00"})");
  host.label = "Build box";
  EXPECT_EQ(support::to_pretty_json(host.to_json()),
            "{\n  \"alias\": \"build-1\",\n  \"label\": \"Build box\",\n  \"addedAt\": "
            "\"2026-03-01T10:00:00.000+01:00\"\n}\n");
  EXPECT_EQ(RemoteHostConfig::from_json(host.to_json()).value(), host);
}

TEST(RemoteHostConfig, ReadsLenientlyButRequiresAliasAndAddedAt) {
  // The unknown key colour is ignored, and an absent label reads the same as a null one.
  auto host = RemoteHostConfig::from_json(json(R"({"alias":"h","addedAt":"t","colour":"red"})"));
  ASSERT_TRUE(host);
  EXPECT_EQ(host->label, std::nullopt);
  EXPECT_EQ(RemoteHostConfig::from_json(json(R"({"alias":"h","label":null,"addedAt":"t"})"))->label,
            std::nullopt);
  // Taken as stored: the add rules are not applied to a document read back.
  EXPECT_EQ(RemoteHostConfig::from_json(json(R"({"alias":" two words","addedAt":"t"})"))->alias,
            " two words");

  struct Case {
    const char* text;
    const char* message_part;
  };
  // The array holds the three values in field order and is still refused, so fields are read by
  // key and not by position. Only part of each message is compared, which leaves the rest of its
  // wording free.
  const Case cases[] = {
      {R"({"alias":"h"})", "missing field `addedAt`"},
      {R"({"addedAt":"t"})", "missing field `alias`"},
      {R"({"alias":1,"addedAt":"t"})", "expected a string"},
      {R"({"alias":"h","label":5,"addedAt":"t"})", "expected a string"},
      {R"(["h",null,"t"])", "expected struct RemoteHostConfig"},
      {R"("h")", "expected struct RemoteHostConfig"},
  };
  for (const auto& c : cases) {
    auto read = RemoteHostConfig::from_json(json(c.text));
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().message.find(c.message_part), std::string::npos) << read.error().message;
  }
}

TEST(RemoteHostDisplay, RoundTripsAndNamesItselfWhenNotAnObject) {
  RemoteHostDisplay display{"h", "Label"};
  EXPECT_EQ(support::to_compact_json(display.to_json()), R"({"alias":"h","label":"Label"})");
  EXPECT_EQ(RemoteHostDisplay::from_json(display.to_json()).value(), display);
  // The text null parses well, so the refusal comes from from_json itself, and it must name the
  // display type rather than RemoteHostConfig.
  auto read = RemoteHostDisplay::from_json(json("null"));
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message.find("expected struct RemoteHostDisplay"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::core
