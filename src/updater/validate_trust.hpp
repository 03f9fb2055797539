#pragma once
// Whether an inspected candidate verifies its updates with the key this build verifies
// them with, so that the update after it can still be checked. A pure function, safe on
// any thread.

#include <string_view>

#include "src/updater/identity.hpp"
#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// `public_key_text` is the Base64 text of the running build's update public key.
// Refusals: the key's own (from `fingerprint`) and "Updater app trusts a different key.".
Verified<> validate_trust(const Identity& candidate, std::string_view public_key_text);

}  // namespace tarnwick::updater
