// Semantic versions: what parses, and the order updates are judged by.
#include "src/updater/sem_ver.hpp"

#include <gtest/gtest.h>

namespace tarnwick::updater {
namespace {

TEST(SemVer, ParsesOnlyTheStrictForm) {
  struct Case {
    std::string_view text;
    bool parses;
  };
  const Case cases[] = {
      {"1.4.0", true},
      {"0.0.0", true},
      {"1.4.0-rc.1", true},
      {"1.4.0-rc.1+build.7", true},
      {"1.4.0+0", true},
      {"1.4.0+001", true},                 // build identifiers may have leading zeros
      {"1.4.0-x-y.0a", true},              // "-" inside identifiers
      {"18446744073709551616.0.0", true},  // no numeric limit
      {"v1.4.0", false},                   // a leading "v"
      {" 1.4.0", false},                   // white space
      {"1.4.0\n", false},
      {"1.4", false},      // a missing part
      {"1.4.0.1", false},  // a fourth part
      {"01.4.0", false},   // leading zero in a number
      {"1.04.0", false},
      {"1.4.00", false},
      {"1.4.0-01", false},  // leading zero in a numeric pre-release identifier
      {"1.4.0-", false},    // empty pre-release
      {"1.4.0-rc..1", false},
      {"1.4.0+", false},  // empty build metadata
      {"1.4.0+a+b", false},
      {"1.4.0-r_c", false},  // "_" is no identifier character
      {"1.-4.0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SemVer::parse(c.text).has_value(), c.parses) << c.text;
}

TEST(SemVer, OrdersByPrecedenceThenBuildMetadata) {
  // Each row: a lower version, then a higher one.
  const std::pair<std::string_view, std::string_view> ascending[] = {
      {"1.3.9", "1.4.0"},
      {"1.9.0", "1.10.0"},                    // numerically, not by text
      {"1.4.0-rc.1", "1.4.0"},                // a pre-release below its release
      {"1.4.0-alpha", "1.4.0-alpha.1"},       // a shorter list below a longer one it begins
      {"1.4.0-alpha.1", "1.4.0-alpha.beta"},  // numeric below alphanumeric
      {"1.4.0-beta.2", "1.4.0-beta.11"},      // numeric identifiers by value
      {"1.4.0-beta.11", "1.4.0-rc.1"},        // others in ASCII order
      {"1.4.0", "1.4.0+2"},                   // no build metadata below some
      {"1.4.0+2", "1.4.0+10"},                // all-digit by value
      {"1.4.0+9", "1.4.0+a"},                 // all-digit below any other
      {"1.4.0+1", "1.4.0+01"},                // equal values: more leading zeros above
      {"1.4.0+a", "1.4.0+a.0"},               // a list below a longer one it begins
      {"1.4.0+B", "1.4.0+a"},                 // ASCII order
      {"1.4.0-rc.1+9", "1.4.0"},              // metadata decides only when all else is equal
      {"1.4.0+zzz", "1.4.1"},
  };
  for (const auto& [low, high] : ascending) {
    const auto a = SemVer::parse(low), b = SemVer::parse(high);
    ASSERT_TRUE(a && b) << low << " " << high;
    EXPECT_TRUE(*a < *b) << low << " < " << high;
    EXPECT_TRUE(*b > *a) << high << " > " << low;
  }
  EXPECT_EQ(*SemVer::parse("1.4.0+a.1"), *SemVer::parse("1.4.0+a.1"));
}

}  // namespace
}  // namespace tarnwick::updater
