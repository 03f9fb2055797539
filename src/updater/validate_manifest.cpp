/*
 * Decides whether a check result and the manifest it came from describe the same build. From the
 * version and the build digest it derives the build id and the storage keys, then compares the
 * manifest's fields with these and with the check result. The asset digests, size and signature
 * key are examined last. The first failing stage decides the refusal text, so moving a stage
 * changes what is reported for a manifest with several faults.
 */
#include "src/updater/validate_manifest.hpp"

#include <cstdint>
#include <initializer_list>

#include "support/hex.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::updater {

namespace {

constexpr std::size_t kMaxVersionBytes = 64;
constexpr std::size_t kMaxSignatureBytes = 16 * 1024;

// The value at a path of keys; an absent key, or a step into something that is not an
// object, reads as null, so it fails every test below like a value of the wrong type.
const support::Json& member(const support::Json& document,
                            std::initializer_list<std::string_view> keys) {
  // Static, so the returned reference stays good after the call. Other results refer into the
  // document, which must outlive them.
  static const support::Json kNull;
  const support::Json* at = &document;
  for (std::string_view key : keys) {
    // Tested at each step: if "current" holds 7, the path current, updater, key ends here with
    // null.
    if (!at->is_object()) return kNull;
    auto found = at->find(key);
    if (found == at->end()) return kNull;
    at = &*found;
  }
  return *at;
}

bool is_text(const support::Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

// An absent flag reads as null, and 0 is a number, so neither counts as false.
bool is_false(const support::Json& value) { return value.is_boolean() && !value.get<bool>(); }

// A JSON integer (never a number written with a fraction) within [low, high].
bool is_integer_between(const support::Json& value, std::uint64_t low, std::uint64_t high) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    return number >= low && number <= high;
  }
  // Reached by integers stored as signed. The sign is tested before the cast, since -1 would turn
  // into 18446744073709551615.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number >= 0 && static_cast<std::uint64_t>(number) >= low &&
           static_cast<std::uint64_t>(number) <= high;
  }
  return false;
}

}  // namespace

Verified<> validate_manifest(const CheckResult& check, const UpdateChannel& channel) {
  const support::Json& manifest = check.manifest;
  const std::string& version = check.offered_version;
  const std::string& signature = check.signature;
  // Both sizes are counted in bytes and the limits themselves pass: a version of 64 bytes goes on,
  // one of 65 is refused.
  if (version.size() > kMaxVersionBytes || signature.size() > kMaxSignatureBytes) {
    return rejected("Updater version or signature is too large.");
  }

  const support::Json& digest = member(manifest, {"current", "sha256"});
  if (!digest.is_string()) return rejected("Missing build digest.");
  const auto& build_digest = digest.get_ref<const std::string&>();
  // Has to come before the build id is cut out below, which relies on the digest having at least
  // twelve characters.
  if (!support::is_hex_text(build_digest, 64)) return rejected("Invalid build digest.");

  // The build id keeps the digest's case as written.
  const std::string build_id = version + "-" + build_digest.substr(0, 12);
  // Version 1.4.0 with a digest starting 0123456789ab gives "beta/public/1.4.0-0123456789ab/", and
  // the archive key is that folder followed by "Tarnwick.app.tar.gz".
  const std::string key_folder = "beta/public/" + build_id + "/";
  const std::string archive_key = key_folder + "Tarnwick.app.tar.gz";
  const std::string disk_image_key = key_folder + "Tarnwick_" + version + "_aarch64.dmg";

  // All of these share one refusal text. The version and signature are compared in every place
  // they are repeated. Blank signatures need a test of their own, because the same white space
  // everywhere would agree. The last line ties the URL to the derived archive key and the
  // channel's host.
  const bool agree =
      is_integer_between(member(manifest, {"schema"}), 1, 1) &&
      is_text(member(manifest, {"channel"}), "public") &&
      is_text(member(manifest, {"version"}), version) &&
      is_text(member(manifest, {"current", "version"}), version) &&
      is_false(member(manifest, {"current", "fixture"})) &&
      is_text(member(manifest, {"current", "build_id"}), build_id) &&
      is_text(member(manifest, {"current", "key"}), disk_image_key) &&
      is_text(member(manifest, {"current", "updater", "key"}), archive_key) &&
      is_text(member(manifest, {"platforms", "darwin-aarch64", "url"}),
              check.archive_url.serialisation) &&
      is_text(member(manifest, {"platforms", "darwin-aarch64", "signature"}), signature) &&
      is_text(member(manifest, {"current", "updater", "signature"}), signature) &&
      !support::trim_white_space(signature).empty() &&
      archive_url_allowed(check.archive_url, archive_key, channel);
  if (!agree) return rejected("Updater manifest and current build disagree.");

  // The archive digest is tested for type and form before the signature digest is looked at. Only
  // the form is checked here, not the digest of any bytes.
  for (const char* key : {"sha256", "signature_sha256"}) {
    const support::Json& asset_digest = member(manifest, {"current", "updater", key});
    if (!asset_digest.is_string()) return rejected("Missing updater asset digest.");
    if (!support::is_hex_text(asset_digest.get_ref<const std::string&>(), 64)) {
      return rejected("Invalid updater asset digest.");
    }
  }

  // Both ends are allowed: 1 and 1073741824 pass, 0 and 1073741825 do not.
  if (!is_integer_between(member(manifest, {"current", "updater", "size"}), 1, kMaxArchiveSize) ||
      !is_text(member(manifest, {"current", "updater", "signature_key"}), archive_key + ".sig")) {
    return rejected("Invalid updater asset metadata.");
  }
  return {};
}

}  // namespace tarnwick::updater
