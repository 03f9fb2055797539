/*
 * Fixes the accepted values, the refusal texts and the order of the rules for aliases, labels and
 * the host list. Inputs that break two rules at once show which rule answers first, and values at
 * a limit and just past it fix the boundaries. Refusals are compared whole, so changing either a
 * message or its advice in the rules makes a test fail.
 */
#include "core/model/remote_hosts/remote_host_rules.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

// The rules keep their own copy in an unnamed namespace, out of reach from here. The two texts
// must stay equal, or the refusal comparisons for aliases fail.
constexpr const char* kAliasAction =
    "Use a Host alias exactly as it appears in your ~/.ssh/config.";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An alias of exactly 255 bytes still passes, and so does a letter outside ASCII, here the two
// bytes c3 a9.
TEST(ValidateAlias, AcceptsAliasesUnchanged) {
  for (std::string alias : {std::string("me@host.example"), std::string("host.domain:22"),
                            std::string("a_b%c"), repeat("a", 255), std::string("b\xc3\xa9ta")}) {
    auto valid = validate_alias(alias);
    ASSERT_TRUE(valid) << alias;
    EXPECT_EQ(*valid, alias);
  }
}

TEST(ValidateAlias, RefusesInRuleOrder) {
  struct Case {
    std::string alias;
    const char* message;
  };
  // Two faults in one alias fix the order: 250 letters and " b c d" make 256 bytes and hold
  // spaces, yet the length answers, and "- x" gets the hyphen message although it holds a space.
  // Some literals are split after an escape because a following b would be read as one more hex
  // digit. The explicit length 3 keeps the zero byte and the b after it in the string.
  const Case cases[] = {
      {"", "Enter an SSH host alias."},
      {repeat("a", 256), "Use an alias of 255 bytes or less."},
      {repeat("a", 250) + " b c d", "Use an alias of 255 bytes or less."},  // length before space
      {repeat("\xe3\x81\x82", 100), "Use an alias of 255 bytes or less."},  // 100 chars, 300 bytes
      {"-oProxyCommand=x", "An alias cannot start with -."},
      {"- x", "An alias cannot start with -."},
      {" host", "An alias cannot contain spaces or control characters."},
      {"host ", "An alias cannot contain spaces or control characters."},
      {"two words", "An alias cannot contain spaces or control characters."},
      {"a\xc2\xa0"
       "b",
       "An alias cannot contain spaces or control characters."},  // U+00A0
      {"a\xe3\x80\x80"
       "b",
       "An alias cannot contain spaces or control characters."},  // U+3000
      {"a\xc2\x85"
       "b",
       "An alias cannot contain spaces or control characters."},  // U+0085
      {"a\xc2\x9b"
       "b",
       "An alias cannot contain spaces or control characters."},  // U+009B
      {std::string("a\0b", 3), "An alias cannot contain spaces or control characters."},
      {"a\x7f", "An alias cannot contain spaces or control characters."},
  };
  for (const auto& c : cases) {
    auto valid = validate_alias(c.alias);
    ASSERT_FALSE(valid) << c.alias;
    EXPECT_EQ(valid.error(), refused(c.message, kAliasAction)) << c.alias;
  }
}

TEST(NormalizeLabel, TrimsAndDropsBlankLabels) {
  EXPECT_EQ(normalize_label(std::nullopt).value(), std::nullopt);
  EXPECT_EQ(normalize_label("   ").value(), std::nullopt);
  EXPECT_EQ(normalize_label("\u3000 build box \t").value(), "build box");
  // 64 characters of two bytes each make 128 bytes and pass, because the label limit counts
  // characters where the alias limit counts bytes.
  EXPECT_EQ(normalize_label(repeat("\xc3\xa9", 64)).value(), repeat("\xc3\xa9", 64));
}

TEST(NormalizeLabel, LengthIsCheckedBeforeControlCharacters) {
  auto too_long = refused("Use a label of 64 characters or less.",
                          "Shorten the label, or leave it empty to show the alias.");
  auto control =
      refused("A label cannot contain control characters.", "Type the label on one line.");
  EXPECT_EQ(normalize_label(repeat("x", 65)).error(), too_long);
  // 66 characters with a newline among them break both rules, so the message shows that the length
  // is tested first.
  EXPECT_EQ(normalize_label(repeat("x", 64) + "\ny").error(), too_long);
  EXPECT_EQ(normalize_label("a\tb").error(), control);
  EXPECT_EQ(normalize_label("a\xc2\x9b"
                            "b")
                .error(),
            control);
  // Counted after trimming.
  EXPECT_TRUE(normalize_label("  " + repeat("x", 64) + "  "));
}

TEST(Admit, DuplicateComesBeforeTheLimit) {
  std::vector<RemoteHostConfig> hosts;
  // 31 hosts leave room for exactly one more; the push further down fills the list to 32.
  for (int i = 0; i < 31; ++i) hosts.push_back({"host-" + std::to_string(i), std::nullopt, "t"});
  EXPECT_TRUE(admit(hosts, "new"));
  EXPECT_TRUE(admit(hosts, "HOST-1"));  // compared byte for byte

  auto duplicate = refused("This alias is already in the list.",
                           "Check the existing row instead of adding it again.");
  auto full = refused("Remove a host before adding another (limit 32).",
                      "Remove a host you no longer use, then add this one.");
  EXPECT_EQ(admit(hosts, "host-3").error(), duplicate);
  hosts.push_back({"host-31", std::nullopt, "t"});
  // The list is now full and the alias is a repeat. The duplicate answer must win, since removing
  // some other host would not make this alias acceptable.
  EXPECT_EQ(admit(hosts, "host-3").error(), duplicate);
  EXPECT_EQ(admit(hosts, "new").error(), full);
}

TEST(UnknownHost, Texts) {
  EXPECT_EQ(unknown_host(), refused("This SSH host is no longer in the list.",
                                    "Add the host again if you still want to use it."));
}

}  // namespace
}  // namespace tarnwick::core
