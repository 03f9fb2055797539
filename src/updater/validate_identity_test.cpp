// Whether an inspected candidate build may replace the running one.
#include "src/updater/validate_identity.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace tarnwick::updater {
namespace {

const std::string kEndpoint = "https://updates.tarnwick.test/beta/public/channel.json";
const std::string kKeyId = "3afcfe4e8c8c2f8952d0cb2787900349b9e19b5e13a2b21a1562a3377ef1a998";

// An identity that passes when 1.4.0 is announced and an older version is running; each case
// starts from a new copy.
Identity candidate() {
  return Identity{
      "1.4.0",   "public", kEndpoint, kKeyId, "io.orvane.tarnwick", "aarch64", std::string(64, 'a'),
      "0123abcd"};
}

// The change alters the candidate, while announced and running set what is expected of it. A case
// about the version itself must set both sides, or it would fail on the announced version instead.
struct IdentityCase {
  const char* why;
  std::function<void(Identity&)> change;
  std::string_view announced;
  std::string_view running;
  std::string_view refusal;  // empty: accepted
};

TEST(ValidateIdentity, RefusesAnyMismatchAndAnythingNotNewer) {
  const std::string_view mismatch = kIdentityMismatch;
  auto keep = [](Identity&) {};
  // Build metadata counts in the ordering used here: "1.4.0+2" is newer than "1.4.0", although
  // standard semantic-version precedence ignores it. A pre-release such as "1.4.0-rc.1" ranks
  // below "1.4.0" and is refused.
  const IdentityCase cases[] = {
      {"a newer build of this channel", keep, "1.4.0", "1.3.9", ""},
      {"the running version again", keep, "1.4.0", "1.4.0", mismatch},
      {"an older version", keep, "1.4.0", "1.4.1", mismatch},
      {"a rebuild with build metadata", [](Identity& c) { c.version = "1.4.0+2"; }, "1.4.0+2",
       "1.4.0", ""},
      {"a pre-release of the running version", [](Identity& c) { c.version = "1.4.0-rc.1"; },
       "1.4.0-rc.1", "1.4.0", mismatch},
      {"build metadata the channel did not announce", [](Identity& c) { c.version = "1.4.0+0"; },
       "1.4.0", "1.3.9", mismatch},
      {"another bundle", [](Identity& c) { c.bundle_id = "io.orvane.Tarnwick"; }, "1.4.0", "1.3.9",
       mismatch},
      {"another architecture", [](Identity& c) { c.arch = "x86_64"; }, "1.4.0", "1.3.9", mismatch},
      {"another channel", [](Identity& c) { c.channel = "beta"; }, "1.4.0", "1.3.9", mismatch},
      {"another endpoint", [](Identity& c) { c.update_endpoint += "?"; }, "1.4.0", "1.3.9",
       mismatch},
      {"another key, by case alone", [](Identity& c) { c.key_id[0] = 'A'; }, "1.4.0", "1.3.9",
       mismatch},
      {"a candidate version that is no semantic version", [](Identity& c) { c.version = "v1.4.0"; },
       "v1.4.0", "1.3.9", "Invalid updater version."},
      {"the version is checked before the fields",
       [](Identity& c) {
         // Two faults at once: "1.4" has no patch number and the architecture is wrong. The
         // version's text must win, which fixes the order of the checks.
         c.version = "1.4";
         c.arch = "x86_64";
       },
       "1.4", "1.3.9", "Invalid updater version."},
      {"a running version that is no semantic version", keep, "1.4.0", "1.3",
       "Invalid running version."},
      {"the fields are checked before the running version", [](Identity& c) { c.channel = "beta"; },
       "1.4.0", "1.3", mismatch},
  };
  for (const auto& c : cases) {
    Identity identity = candidate();
    c.change(identity);
    // Channel, endpoint and key id are the same for every case, so a mismatch in one of them can
    // come only from the case's change.
    const auto result = validate_identity(
        identity, ExpectedIdentity{c.announced, c.running, "public", kEndpoint, kKeyId});
    if (c.refusal.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is read only
      // when there is a refusal.
      EXPECT_TRUE(result.has_value()) << c.why << ": " << result.error();
    } else {
      EXPECT_EQ(result, rejected(c.refusal)) << c.why;
    }
  }
}

}  // namespace
}  // namespace tarnwick::updater
