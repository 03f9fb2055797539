/*
 * Checks the text functions against hand-written byte sequences and code points, mostly at the
 * edges of the ranges they test. Decoding cases run through four functions at once, so that
 * decoding, counting, repairing and validating must agree on where each bad sequence ends. The
 * remaining tests cover white space, control characters, letters and digits, lower-casing and byte
 * order.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace tarnwick::support {
namespace {

TEST(Utf8, ReplacesEachMaximalBadSubsequenceOnce) {
  struct Case {
    std::string_view bytes;
    std::u32string decoded;
  };
  // The literal before "a" is split because a hexadecimal escape takes in every hex digit that
  // follows, so "\x98a" would be read as one escape. The overlong, surrogate and out-of-range
  // cases expect one replacement per byte, since their second byte is already refused.
  const Case cases[] = {
      {"plain", U"plain"},
      {"caf\xc3\xa9", U"caf\u00e9"},
      {"\xf0\x9f\x98\x80", U"\U0001F600"},
      {"\xf0\x9f\x98", U"\uFFFD"},  // truncated: one replacement
      {"\xf0\x9f\x98"
       "a",
       U"\uFFFDa"},
      {"\xff\xfe", U"\uFFFD\uFFFD"},                      // bytes that never start a sequence
      {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong
      {"\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte
      {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
      {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xe2\x82"
       "x",
       U"\uFFFDx"},
      {"\x80", U"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8(c.bytes), c.decoded) << c.bytes;
    EXPECT_EQ(scalar_count(c.bytes), c.decoded.size()) << c.bytes;
    EXPECT_EQ(to_valid_utf8(c.bytes), encode_utf8(c.decoded)) << c.bytes;
    // Searching for U+FFFD works as a check only because no case contains a genuine one; that
    // input is tested on its own after the loop.
    EXPECT_EQ(is_valid_utf8(c.bytes), decode_utf8(c.bytes).find(U'\uFFFD') == std::u32string::npos)
        << c.bytes;
  }
  EXPECT_TRUE(is_valid_utf8("\xef\xbf\xbd"));  // a real U+FFFD is valid text
}

TEST(WhiteSpace, TrimsTheFullUnicodeSet) {
  // The run from U+2000 to U+200A is sampled by both ends and one value between; the others are
  // listed singly.
  const char32_t spaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                             0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : spaces) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // The plain space between x and y must survive, which shows that only the ends are trimmed.
    std::string padded = encode_utf8(std::u32string{c}) + "x y" + encode_utf8(std::u32string{c});
    EXPECT_EQ(trim_white_space(padded), "x y") << std::hex << static_cast<unsigned>(c);
  }
  // Near misses: U+200B directly follows the run that ends at U+200A, and 0x1C is a control
  // character outside tab to carriage return.
  for (char32_t c : {char32_t{0x200B}, char32_t{0xFEFF}, char32_t{0x1C}, char32_t{0x180E}}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(trim_white_space(" \t\n"), "");
  EXPECT_EQ(trim_white_space_start("  a "), "a ");
  // E3 80 80 is U+3000, whose three bytes must go together.
  EXPECT_EQ(trim_white_space_end("  a\xe3\x80\x80"), "  a");
  // U+00E9 ends in byte 0xA9, not to be mistaken for white space.
  EXPECT_EQ(trim_white_space_end("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Controls, CoverC0DelAndC1Only) {
  struct Case {
    char32_t c;
    bool c0, c1, control;
  };
  // Values sit on both sides of each boundary. 0x7F is the one control character here that is
  // neither C0 nor C1.
  const Case cases[] = {
      {0x00, true, false, true},   {0x1F, true, false, true},   {0x20, false, false, false},
      {0x7E, false, false, false}, {0x7F, false, false, true},  {0x80, false, true, true},
      {0x9F, false, true, true},   {0xA0, false, false, false}, {0x2028, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_c0_control(c.c), c.c0) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_c1_control(c.c), c.c1) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_control(c.c), c.control) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Utf8Front, GivesTheFirstScalarAndItsLength) {
  // The x after the sequence must not count toward its length.
  EXPECT_EQ(decode_utf8_front("\xe2\x80\xa6x").scalar, U'\u2026');
  EXPECT_EQ(decode_utf8_front("\xe2\x80\xa6x").length, 3u);
  // A cut sequence is one replacement covering what there is of it.
  EXPECT_EQ(decode_utf8_front("\xe2\x80").scalar, kReplacementCharacter);
  EXPECT_EQ(decode_utf8_front("\xe2\x80").length, 2u);
}

TEST(Alphanumeric, CoversLettersAndDigitsOfEveryScript) {
  // Beyond ASCII these are an accented Latin letter, a Cyrillic letter, a Chinese character and an
  // Arabic-Indic digit.
  for (char32_t c : {U'a', U'Z', U'7', U'\u00e9', U'\u0416', U'\u4e2d', U'\u0663'}) {
    EXPECT_TRUE(is_alphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
  // The underscore is refused, unlike in the word class of many regular expressions, and so are
  // both forms of apostrophe.
  for (char32_t c : {U' ', U'_', U'\'', U'/', U'\u2019', U'\u3000'}) {
    EXPECT_FALSE(is_alphanumeric(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(LowerCase, AsciiLeavesOtherBytesAndUnicodeFollowsTheRootLocale) {
  // É is C3 89, and both bytes stay as they are while the T between the two letters is lowered.
  EXPECT_EQ(ascii_lowercase("Hello \xc3\x89T\xc3\x89"), "hello \xc3\x89t\xc3\x89");
  EXPECT_EQ(unicode_lowercase("Hello \xc3\x89T\xc3\x89"), "hello \xc3\xa9t\xc3\xa9");
  // The same capital sigma yields CF 83 at the start and CF 82 at the end of the word, so
  // converting scalar by scalar would fail here.
  EXPECT_EQ(unicode_lowercase("\xce\xa3\xce\x91\xce\xa3"),
            "\xcf\x83\xce\xb1\xcf\x82");                  // ΣΑΣ → σας
  EXPECT_EQ(unicode_lowercase("\xc4\xb0"), "i\xcc\x87");  // İ → i + combining dot, not Turkish ı
  // 0xFF cannot occur in UTF-8 and is replaced by EF BF BD before lower-casing.
  EXPECT_EQ(unicode_lowercase("a\xff"), "a\xef\xbf\xbd");
}

TEST(CompareBytes, OrdersBytesAsUnsigned) {
  EXPECT_EQ(compare_bytes("Z", "a"), std::strong_ordering::less);
  // 0xC3 is 195 as unsigned but -61 as a signed char, which would sort it before 'a' at 97.
  EXPECT_EQ(compare_bytes("a", "\xc3\xa9"), std::strong_ordering::less);
  EXPECT_EQ(compare_bytes("ab", "a"), std::strong_ordering::greater);
  EXPECT_EQ(compare_bytes("", ""), std::strong_ordering::equal);
  // The explicit lengths keep the bytes after the NUL. Built from the bare literals, both views
  // would be "a" and compare equal, whereas here the third byte decides.
  EXPECT_EQ(compare_bytes(std::string_view("a\0b", 3), std::string_view("a\0c", 3)),
            std::strong_ordering::less);
}

}  // namespace
}  // namespace tarnwick::support
