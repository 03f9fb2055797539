#include "support/base64.hpp"

#include <gtest/gtest.h>

namespace tarnwick::support {
namespace {

TEST(EncodeBase64, GivesTheStandardTextWithPadding) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // The test vectors of RFC 4648: every length modulo three, so each padding case.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // The two characters beyond the letters and digits, and a NUL byte kept.
      {std::string_view("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_base64(c.bytes), c.text) << c.text;
}

}  // namespace
}  // namespace tarnwick::support
