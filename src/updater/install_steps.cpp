#include "src/updater/install_steps.hpp"

#include <utility>

#include "src/updater/validate_identity.hpp"
#include "src/updater/validate_trust.hpp"
#include "support/sha256.hpp"

namespace tarnwick::updater {
namespace {

// Everything up to the restart; the caller releases a failure.
Verified<> run_steps(InstallEffects& effects, const InstallSpec& spec) {
  auto downloaded = effects.download();
  if (!downloaded) return rejected(downloaded.error());
  // Lower-case hex compared byte for byte: an upper-case manifest digest never matches.
  if (downloaded->size() != spec.size || support::sha256_hex(*downloaded) != spec.sha256) {
    return rejected("Updater asset digest mismatch.");
  }
  const ArchiveBytes archive = std::make_shared<const std::string>(std::move(*downloaded));

  auto inspected = effects.inspect(archive);
  if (!inspected) return rejected("Updater inspection was interrupted.");
  if (!*inspected) return rejected(inspected->error());
  const Identity& candidate = **inspected;
  if (auto trusted = validate_trust(candidate, spec.public_key); !trusted) return trusted;
  const ExpectedIdentity expected{spec.offered_version, spec.running_version, "public",
                                  spec.endpoint, spec.key_id};
  if (auto matches = validate_identity(candidate, expected); !matches) return matches;

  // Held until the steps end, so that no capture, screenshot Drop or import starts while
  // the bundle is swapped.
  auto hold = effects.reserve();
  if (!hold) return rejected(hold.error());
  if (!effects.commit()) {
    return rejected("Tarnwick is busy or data is not durable. Try the update later.");
  }

  auto replaced = effects.replace(archive);
  if (!replaced) return rejected("Installation was interrupted.");
  if (!*replaced) return rejected("Installation failed.");

  auto installed = effects.installed();
  if (!installed) return rejected("Installed inspection was interrupted.");
  if (!*installed) return rejected(installed->error());
  if (**installed != candidate) return rejected("Installed app verification failed.");

  effects.restart();
  return {};
}

}  // namespace

Verified<> install_steps(InstallEffects& effects, const InstallSpec& spec) {
  auto outcome = run_steps(effects, spec);
  if (!outcome) effects.release(outcome.error());
  return outcome;
}

}  // namespace tarnwick::updater
