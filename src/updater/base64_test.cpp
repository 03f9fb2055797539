// Strict standard Base64: what decodes, and the near misses that lenient decoders accept.
#include "src/updater/base64.hpp"

#include <gtest/gtest.h>

namespace tarnwick::updater {
namespace {

struct Base64Case {
  std::string_view text;
  std::optional<std::string> bytes;
};

TEST(DecodeBase64, AcceptsOnlyCanonicalText) {
  const Base64Case cases[] = {
      {"", std::string()},                    // nothing encodes nothing
      {"TWFu", std::string("Man")},           // a whole group
      {"TWE=", std::string("Ma")},            // one "=" for two bytes
      {"TQ==", std::string("M")},             // two "=" for one byte
      {"+/+/", std::string("\xfb\xff\xbf")},  // the standard alphabet's last two
      {"TQ", std::nullopt},                   // padding missing
      {"TQ=", std::nullopt},                  // padding short
      {"TQ===", std::nullopt},                // padding too long
      {"TR==", std::nullopt},                 // non-zero unused bits
      {"TWF=", std::nullopt},                 // non-zero unused bits after two bytes
      {"T===", std::nullopt},                 // three "=" never occur
      {"TQ==TWFu", std::nullopt},             // padding inside the text
      {"-_-_", std::nullopt},                 // the URL alphabet is another encoding
      {"TW\nFu", std::nullopt},               // a line break inside
      {"TWFu\n", std::nullopt},               // untrimmed white space is inside the text too
      {"TW Fu", std::nullopt},                // a space inside
  };
  for (const auto& c : cases) EXPECT_EQ(decode_base64(c.text), c.bytes) << c.text;
}

TEST(DecodeTrimmedBase64, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  const Base64Case cases[] = {
      {"\r\n TWFu \n", std::string("Man")},              // line breaks and spaces around
      {"\xE2\x80\x83TWFu\xC2\xA0", std::string("Man")},  // an em space and a no-break space
      {"\nTW\nFu\n", std::nullopt},                      // the inner line break stays
      {" TQ ", std::nullopt},                            // trimming adds no padding
  };
  for (const auto& c : cases) EXPECT_EQ(decode_trimmed_base64(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace tarnwick::updater
