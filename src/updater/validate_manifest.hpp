#pragma once
// Whether a channel manifest describes exactly one coherent build of the channel
// "public" that agrees with the check result read from it. A pure function, safe on any
// thread.

#include <cstdint>

#include "src/updater/check_result.hpp"
#include "src/updater/rejected.hpp"
#include "src/updater/update_channel.hpp"

namespace tarnwick::updater {

// The largest archive a channel may declare: 1 GiB.
inline constexpr std::uint64_t kMaxArchiveSize = std::uint64_t{1} << 30;

// The archive must come from `channel`'s update host. Refusals, in the order the checks
// run: "Updater version or signature is too large.", "Missing build digest.", "Invalid
// build digest.", "Updater manifest and current build disagree.", "Missing updater asset
// digest.", "Invalid updater asset digest.", "Invalid updater asset metadata.".
Verified<> validate_manifest(const CheckResult& check, const UpdateChannel& channel);

}  // namespace tarnwick::updater
