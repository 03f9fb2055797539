#pragma once
// Whether an inspected candidate build may replace the running one: same product,
// architecture, channel, channel URL and update key, the version the channel announced,
// and strictly newer than what runs now. A pure function, safe on any thread.

#include <string_view>

#include "src/updater/identity.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// What the running build and the installation expect of a candidate.
struct ExpectedIdentity {
  std::string_view announced_version;  // the channel manifest's version
  std::string_view running_version;    // this build's own version
  std::string_view channel;            // this build's channel marker value
  std::string_view update_endpoint;    // this build's endpoint marker value
  std::string_view key_id;             // this build's key-id marker value
};

// Refusals: "Invalid updater version." (the candidate's version is no semantic version),
// "Invalid running version." (nor is the running one, once every field matched) and the
// mismatch refusal, kIdentityMismatch.
Verified<> validate_identity(const Identity& candidate, const ExpectedIdentity& expected);

inline constexpr std::string_view kIdentityMismatch =
    "The update's identity, version or channel does not match this build.";

}  // namespace tarnwick::updater
