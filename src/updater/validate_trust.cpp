/*
 * Fingerprints this build's key text first, so a broken key is refused before the candidate's
 * recorded key id is compared with it.
 */
#include "src/updater/validate_trust.hpp"

#include "src/updater/fingerprint.hpp"

namespace tarnwick::updater {

Verified<> validate_trust(const Identity& candidate, std::string_view public_key_text) {
  auto key_id = fingerprint(public_key_text);
  if (!key_id) return rejected(key_id.error());
  if (candidate.key_id != *key_id) return rejected("Updater app trusts a different key.");
  return {};
}

}  // namespace tarnwick::updater
