// Whether a candidate verifies its updates with this build's key.
#include "src/updater/validate_trust.hpp"

#include <gtest/gtest.h>

#include "src/updater/fingerprint.hpp"
#include "src/updater/minisign_fixture.hpp"
#include "src/updater/test_channel.hpp"

namespace tarnwick::updater {
namespace {

struct TrustCase {
  const char* why;
  std::string key_id;
  std::string public_key;
  Verified<> expected;
};

TEST(ValidateTrust, ComparesTheCandidatesKeyIdWithThisBuildsKey) {
  const std::string key = test_channel().public_key;
  // The test needs `fingerprint` to accept both keys, since its result is dereferenced here and on
  // the next line without a check.
  const std::string key_id = *fingerprint(key);
  const std::string other_key_id = *fingerprint(MinisignFixtureKey("OTHERKEY").text());
  std::string upper = key_id;
  // `toupper` is undefined for a negative `char`, hence the cast to unsigned first. The case needs
  // at least one letter in the id, since digits alone would come out unchanged and be accepted.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const TrustCase cases[] = {
      {"the same key", key_id, key, {}},
      {"another key's id", other_key_id, key, rejected("Updater app trusts a different key.")},
      {"byte for byte: upper-case digits differ", upper, key,
       rejected("Updater app trusts a different key.")},
      {"no key id at all", "", key, rejected("Updater app trusts a different key.")},
      {"this build's key text is broken: its own refusal", key_id, "not base64!",
       rejected("Invalid updater key encoding.")},
  };
  for (const auto& c : cases) {
    // Only the key id is filled in, because `validate_trust` reads no other field of the
    // candidate.
    Identity candidate;
    candidate.key_id = c.key_id;
    EXPECT_EQ(validate_trust(candidate, c.public_key), c.expected) << c.why;
  }
}

}  // namespace
}  // namespace tarnwick::updater
