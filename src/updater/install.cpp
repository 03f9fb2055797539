/*
 * Turns an accepted offer into a running installation. The preparation derives the bundle folder
 * from the executable's path and gathers the facts the later steps compare with: size and digest
 * from the manifest, endpoint and key from this build's channel. It changes nothing on disk, so a
 * refusal there leaves the installed bundle as it was. Once it succeeds, the real effects are
 * built from its result and handed to the step sequence.
 */
#include "src/updater/install.hpp"

#include "src/updater/fingerprint.hpp"
#include "src/updater/install_steps.hpp"
#include "src/updater/native_install.hpp"
#include "src/updater/validate_manifest.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::updater {
namespace {

constexpr std::string_view kExecutableSuffix = ".app/Contents/MacOS/tarnwick";
// Characters that would end or reopen a quoted word or a line wherever the path is
// written out: line feed, carriage return, double quote, dollar, apostrophe, backslash
// and backtick.
constexpr std::string_view kRefusedPathCharacters = "\n\r\"$'\\`";

// Walks one object level per key and returns a reference into `manifest`, which must therefore
// outlive the result. A missing key or a non-object on the way gives the shared static value
// instead, so callers need just one type check for both absent and mistyped members.
const support::Json& manifest_member(const support::Json& manifest,
                                     std::initializer_list<std::string_view> keys) {
  static const support::Json kAbsent;
  const support::Json* at = &manifest;
  for (std::string_view key : keys) {
    if (!at->is_object()) return kAbsent;
    auto found = at->find(key);
    if (found == at->end()) return kAbsent;
    at = &*found;
  }
  return *at;
}

}  // namespace

std::optional<std::uint64_t> manifest_archive_size(const support::Json& manifest) {
  const support::Json& size = manifest_member(manifest, {"current", "updater", "size"});
  if (size.is_number_unsigned()) return size.get<std::uint64_t>();
  // A number stored as signed is still accepted when it is not negative: 5 passes, -1 gives none.
  if (size.is_number_integer() && size.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(size.get<std::int64_t>());
  }
  return std::nullopt;
}

Verified<PreparedInstall> prepare_install(const CheckResult& check,
                                          const std::optional<std::string>& executable,
                                          std::string_view running_version,
                                          const UpdateChannel& channel) {
  if (!executable) return rejected("Cannot identify the running app.");
  const std::string& path = *executable;
  if (!support::is_valid_utf8(path)) return rejected("Unsupported application path.");
  if (!path.ends_with(kExecutableSuffix) ||
      path.find_first_of(kRefusedPathCharacters) != std::string::npos) {
    return rejected(
        "Install updates from a normally named application bundle, or reinstall the signed "
        "DMG.");
  }
  // The executable, "MacOS" and "Contents" removed.
  std::filesystem::path app_dir(path);
  // For "/Applications/Tarnwick.app/Contents/MacOS/tarnwick" the three rounds end at
  // "/Applications/Tarnwick.app".
  for (int level = 0; level < 3; ++level) {
    // The root is its own parent, so the comparison catches a climb that can go no higher.
    if (!app_dir.has_parent_path() || app_dir.parent_path() == app_dir) {
      return rejected("Cannot identify the installed bundle.");
    }
    app_dir = app_dir.parent_path();
  }

  if (auto valid = validate_manifest(check, channel); !valid) return rejected(valid.error());
  // The id is computed from this build's own key, not read from the manifest, so an offer cannot
  // choose the key it is measured against.
  auto key_id = fingerprint(channel.public_key);
  if (!key_id) return rejected(key_id.error());

  const support::Json& manifest = check.manifest;
  const std::optional<std::uint64_t> size = manifest_archive_size(manifest);
  if (!size) return rejected("Missing size.");
  const support::Json& digest = manifest_member(manifest, {"current", "updater", "sha256"});
  if (!digest.is_string()) return rejected("Missing digest.");
  const support::Json& recovery_key = manifest_member(manifest, {"current", "key"});
  if (!recovery_key.is_string()) return rejected("Missing recovery DMG identity.");

  PreparedInstall prepared;
  // Filled by position: most members are strings, so a swapped pair would still compile and must
  // be checked against the order in InstallSpec.
  prepared.spec = InstallSpec{check.offered_version,
                              std::string(running_version),
                              channel.endpoint(),
                              *key_id,
                              channel.public_key,
                              digest.get<std::string>(),
                              *size};
  prepared.app_dir = std::move(app_dir);
  prepared.recovery_url = "https://" + channel.host + "/" + recovery_key.get<std::string>();
  return prepared;
}

Verified<> install(CheckResult check, platform::window_shell::AppHandle& app,
                   const core::CoreHandle& core, std::uint64_t generation,
                   const InstallEnvironment& environment) {
  auto prepared = prepare_install(check, environment.executable_path(), app.package_info().version,
                                  environment.channel);
  // install_steps releases its own failures; releasing here covers just the preparation and keeps
  // the count at one per installation.
  if (!prepared) {
    core.updater_release(generation, prepared.error());
    return rejected(prepared.error());
  }
  // `check` may be moved now because the preparation has finished reading it; the argument above
  // had to come first.
  NativeInstall effects(std::move(check), *prepared, app, core, generation, environment);
  return install_steps(effects, prepared->spec);
}

}  // namespace tarnwick::updater
