#include "src/updater/validate_identity.hpp"

#include "src/updater/sem_ver.hpp"

namespace tarnwick::updater {

Verified<> validate_identity(const Identity& candidate, const ExpectedIdentity& expected) {
  const auto version = SemVer::parse(candidate.version);
  if (!version) return rejected("Invalid updater version.");
  // Exact bytes throughout: "1.4.0+0" is not the announced "1.4.0".
  if (candidate.bundle_id != "io.orvane.tarnwick" || candidate.arch != "aarch64" ||
      candidate.channel != expected.channel ||
      candidate.update_endpoint != expected.update_endpoint ||
      candidate.key_id != expected.key_id || candidate.version != expected.announced_version) {
    return rejected(kIdentityMismatch);
  }
  const auto running = SemVer::parse(expected.running_version);
  if (!running) return rejected("Invalid running version.");
  // Reinstalling the running version, or going back, is no update.
  if (!(*version > *running)) return rejected(kIdentityMismatch);
  return {};
}

}  // namespace tarnwick::updater
