// The key id of an update public key.
#include "src/updater/fingerprint.hpp"

#include <gtest/gtest.h>

#include "src/updater/minisign_fixture.hpp"
#include "src/updater/test_channel.hpp"

namespace tarnwick::updater {
namespace {

// The SHA-256 of the test channel key's packet as `base64 -d | sha256sum` gives it.
constexpr std::string_view kTestChannelKeyId =
    "3afcfe4e8c8c2f8952d0cb2787900349b9e19b5e13a2b21a1562a3377ef1a998";
// The same key file written with a shorter comment and CR LF line endings.
constexpr std::string_view kSameKeyCrLf =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHgNClJXVFd3bWVyMzQ5YVFMcW9HSmlLSnRLQ0t4VWoxeTFnRUx5WHc5SmpnUGJWVW1QRn"
    "pR"
    "TVNGZnZ5DQo=";

// One key text with its outcome, either the id or the exact refusal.
struct FingerprintCase {
  const char* why;
  std::string key_text;
  Verified<std::string> expected;
};

// The accepted cases vary only what surrounds the packet, so all share one id. The refused ones
// fail at successive stages: the outer Base64, the UTF-8 check, then the parsing of the key file.
// An empty text passes the outer decoding as zero bytes and is refused only by the parser.
TEST(Fingerprint, IsTheDigestOfTheKeyPacket) {
  const std::string test_key = test_channel().public_key;
  // These 56 characters encode 42 bytes without padding, so the "=" that one case appends makes
  // 57, no longer a multiple of four.
  const std::string key_line = "RWTWwmer349aQLqoGJiKJtKCKxUj1y1gELyXw9JjgPbVUmPFzQMSFfvy";
  const std::string id(kTestChannelKeyId);
  const FingerprintCase cases[] = {
      {"the key as a build embeds it", test_key, id},
      {"CR LF endings and another comment", std::string(kSameKeyCrLf), id},
      {"white space around the text", "\n  " + test_key + " \r\n", id},
      {"no line feed after the key line",
       encode_base64("untrusted comment: minisign public key\n" + key_line), id},
      {"a line break inside the text", test_key.substr(0, 76) + "\n" + test_key.substr(76),
       rejected("Invalid updater key encoding.")},
      {"the text without its padding", test_key.substr(0, 151),
       rejected("Invalid updater key encoding.")},
      {"a key file that is not UTF-8", encode_base64("untrusted comment: \xff\n" + key_line + "\n"),
       rejected("Invalid updater key text.")},
      {"a key file without its comment", encode_base64(key_line + "\n"),
       rejected("Invalid updater key.")},
      {"a key line that is no Base64", encode_base64("untrusted comment: x\n" + key_line + "=\n"),
       rejected("Invalid updater key.")},
      {"an empty text", "", rejected("Invalid updater key.")},
  };
  // Compares the whole result, so a refusal with another text fails too.
  for (const auto& c : cases) EXPECT_EQ(fingerprint(c.key_text), c.expected) << c.why;
}

// Checks the form of the id for a second key, without a fixed digest.
TEST(Fingerprint, IsAlwaysLowerCaseHexadecimal) {
  const MinisignFixtureKey key("\xAB\xCD\xEF\xAB\xCD\xEF\xAB\xCD");
  const auto id = fingerprint(key.text());
  ASSERT_TRUE(id.has_value()) << id.error();
  // The length matters on its own: an empty id would pass the character search below.
  EXPECT_EQ(id->size(), 64u);
  EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
}

}  // namespace
}  // namespace tarnwick::updater
