// Reading build markers back from executable bytes. Every fixture builds its marker texts
// with marker_prefix, as the program itself must.
#include "src/updater/build_marker.hpp"

#include <gtest/gtest.h>

namespace tarnwick::updater {
namespace {

using namespace std::string_literals;

TEST(MarkerPrefix, IsTheProductWordTheNameAndAnEqualsSign) {
  EXPECT_EQ(marker_prefix("UPDATE_CHANNEL"), "TARNWICK_UPDATE_CHANNEL=");
  EXPECT_EQ(marker_prefix("UPDATER_KEY_ID"), "TARNWICK_UPDATER_KEY_ID=");
}

struct MarkerCase {
  const char* why;
  std::string executable;
  Verified<std::string> expected;
};

TEST(Marker, ReadsTheOneValueOfEveryOccurrence) {
  const std::string p = marker_prefix("UPDATE_CHANNEL");
  const auto missing = rejected("Missing or conflicting build markers.");
  const auto empty = rejected("Missing build marker value.");
  const MarkerCase cases[] = {
      {"one marker among code",
       "\x7f"
       "ELF\0\0"s +
           p + "public\0\1\2"s,
       "public"s},
      {"the same marker twice", p + "public\0code\0"s + p + "public\0"s, "public"s},
      {"a second, different value", p + "public\0"s + p + "beta\0"s, missing},
      {"an empty value stops at once", p + "\0"s + p + "public\0"s, empty},
      {"an empty value after a good one", p + "public\0"s + p + "\0"s, empty},
      {"an empty value wins over a conflict", p + "a\0"s + p + "b\0"s + p + "?"s, empty},
      {"no occurrence", "TARNWICK_UPDATE_CHANNE=public\0"s, missing},
      {"an executable shorter than the prefix", p.substr(0, 5), missing},
      {"the value runs to the end of the bytes", "xx" + p + "public", "public"s},
      {"the value stops at a question mark", p + "public?beta\0"s, "public"s},
      {"the value stops at a space", p + "public beta\0"s, "public"s},
      {"every value character", p + "aZ09-./:_\0"s, "aZ09-./:_"s},
      {"a value of the prefix's own characters", p + p + "x\0"s, missing},
  };
  for (const auto& c : cases) EXPECT_EQ(marker(c.executable, p), c.expected) << c.why;
}

TEST(Marker, FindsOverlappingOccurrences) {
  // "TARNWICK_A=TARNWICK_A=" ends with its own beginning, so in the bytes below it occurs
  // at 0 (value "TARNWICK_A") and again at 11 (value "v"): two values. A search that went
  // on after the end of the first occurrence would see only the first.
  const std::string prefix = marker_prefix("A=TARNWICK_A");
  const std::string bytes = marker_prefix("A") + prefix + "v\0"s;
  EXPECT_EQ(marker(bytes, prefix), rejected("Missing or conflicting build markers."));
  EXPECT_EQ(marker(prefix + "v\0"s, prefix), "v"s);
}

}  // namespace
}  // namespace tarnwick::updater
