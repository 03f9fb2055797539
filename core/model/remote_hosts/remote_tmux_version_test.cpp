/*
 * Tables of version texts and number prefixes check both the 3.7 boundary and the handling of
 * malformed or oversized numbers.
 */
#include "core/model/remote_hosts/remote_tmux_version.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

TEST(RemoteTmuxVersion, BracketFlagFromTmux37On) {
  struct Case {
    const char* version;
    bool reports;
  };
  // As a decimal fraction 3.10 would fall below 3.7, so this case fixes the comparison by parts.
  // 99999999999.1 has a large major number but does not fit 32 bits, and so counts as unknown.
  const Case cases[] = {
      {"3.7", true},
      {"3.6", false},
      {"3.10", true},
      {"4.0", true},
      {"10.1", true},
      {"next-3.7", true},
      {"next-3.6", false},
      {"3.7a", true},
      {"3.6b", false},
      {"4", false},
      {"4.", false},
      {"next-", false},
      {"master", false},
      {" 3.7", false},
      {"99999999999.1", false},
      {"3.99999999999", false},
      {"", false},
      {"2.9", false},
      {"next", false},
      {"3.\xd9\xa7", false},  // an Arabic-Indic digit is not a digit here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remote_tmux_reports_bracket_flag(c.version), c.reports) << c.version;
  }
}

TEST(RemoteTmuxVersion, LeadingNumber) {
  auto number = leading_number("0042rest");
  ASSERT_TRUE(number);
  EXPECT_EQ(number->first, 42u);
  EXPECT_EQ(number->second, "rest");
  // The largest 32-bit value is still read; one more gives none instead of wrapping to 0.
  EXPECT_EQ(leading_number("4294967295")->first, 4294967295u);
  EXPECT_FALSE(leading_number("4294967296"));
  EXPECT_FALSE(leading_number("+1"));
  EXPECT_FALSE(leading_number(""));
}

}  // namespace
}  // namespace tarnwick::core
