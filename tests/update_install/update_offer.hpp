#pragma once
// Test support: an update offer of the test channel for a given archive, as the update
// check would hand it to the installation: a manifest that passes its checks, naming the
// archive's size and digest, and a signature by the channel's key.

#include <cstdint>
#include <string>

#include "src/updater/check_result.hpp"
#include "src/updater/minisign_fixture.hpp"
#include "src/updater/update_channel.hpp"
#include "support/json.hpp"
#include "support/sha256.hpp"

namespace tarnwick::updater::testing {

inline constexpr const char* kOfferHost = "updates.tarnwick.test";
inline const std::string kBuildDigest = "0123456789ab" + std::string(52, 'c');

// A channel with a key the test can sign with.
struct SigningChannel {
  MinisignFixtureKey key{"\x41\x42\x43\x44\x45\x46\x47\x48"};
  UpdateChannel channel{kOfferHost, key.text(), "TESTTEAM01"};
};

inline CheckResult update_offer(const SigningChannel& signer, const std::string& version,
                                const std::string& archive) {
  const std::string folder = "beta/public/" + version + "-" + kBuildDigest.substr(0, 12) + "/";
  const std::string archive_key = folder + "Tarnwick.app.tar.gz";
  const std::string url = "https://" + std::string(kOfferHost) + "/" + archive_key;
  const std::string signature = SignatureParts::of(signer.key, archive).text();
  support::Json manifest = support::Json::object();
  manifest["schema"] = 1;
  manifest["channel"] = "public";
  manifest["version"] = version;
  manifest["platforms"]["darwin-aarch64"] = {{"url", url}, {"signature", signature}};
  manifest["current"] = {{"version", version},
                         {"fixture", false},
                         {"sha256", kBuildDigest},
                         {"build_id", version + "-" + kBuildDigest.substr(0, 12)},
                         {"key", folder + "Tarnwick_" + version + "_aarch64.dmg"}};
  manifest["current"]["updater"] = {{"key", archive_key},
                                    {"signature", signature},
                                    {"sha256", support::sha256_hex(archive)},
                                    {"signature_sha256", support::sha256_hex(signature)},
                                    {"size", std::uint64_t{archive.size()}},
                                    {"signature_key", archive_key + ".sig"}};
  return CheckResult{version, *ArchiveUrl::parse(url), signature, manifest};
}

}  // namespace tarnwick::updater::testing
