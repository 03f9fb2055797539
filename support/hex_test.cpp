// Hexadecimal text and the SHA-256 digest written with it.
#include "support/hex.hpp"

#include <gtest/gtest.h>

#include <array>

#include "support/sha256.hpp"

namespace tarnwick::support {
namespace {

TEST(LowerHex, WritesTwoLowerCaseDigitsPerByte) {
  const std::array<std::uint8_t, 4> bytes{0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(lower_hex(bytes), "000fa0ff");
  EXPECT_EQ(lower_hex({}), "");
}

TEST(IsHexText, NeedsTheExactCountOfDigitsInEitherCase) {
  struct Case {
    std::string_view text;
    std::size_t count;
    bool expected;
  };
  const Case cases[] = {
      {"09afAF", 6, true},   // both cases
      {"09afAF", 5, false},  // one digit too many
      {"09afA", 6, false},   // one digit too few
      {"09afAg", 6, false},  // g is no digit
      {"09 fAF", 6, false},  // nor is a space
      {"", 0, true},         // nothing of nothing
  };
  for (const auto& c : cases) EXPECT_EQ(is_hex_text(c.text, c.count), c.expected) << c.text;
}

TEST(Sha256Hex, MatchesTheKnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tarnwick::support
