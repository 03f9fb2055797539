// Channel-manifest validation: a document that agrees with its check result passes, and
// each way it can disagree is refused with its text, in the order the checks run.
#include "src/updater/validate_manifest.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "src/updater/test_channel.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::updater {
namespace {

using support::Json;

// Twelve distinct characters followed by 52 equal ones make the required 64; the first twelve are
// the part that appears in the build id.
const std::string kDigest = "0123456789ab" + std::string(52, 'c');
// Written out rather than computed from kDigest, so a change to the version or to the digest's
// first twelve characters must be repeated here and in manifest(). The constants below are built
// from this one and must stay after it.
const std::string kFolder = "beta/public/1.4.0-0123456789ab/";
const std::string kArchiveKey = kFolder + "Tarnwick.app.tar.gz";
// Must already be in its serialised form, because manifest() inserts it as it stands while the
// validator compares it with the parsed URL's serialisation.
const std::string kUrl = "https://updates.tarnwick.test/" + kArchiveKey;
// Validation only measures, compares and trims this text, so its content does not matter as long
// as it is not blank.
const std::string kSignature = "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQo=";

// These texts repeat the validator's own, so rewording a refusal there means changing it here as
// well.
constexpr std::string_view kTooLarge = "Updater version or signature is too large.";
constexpr std::string_view kMissingDigest = "Missing build digest.";
constexpr std::string_view kInvalidDigest = "Invalid build digest.";
constexpr std::string_view kDisagree = "Updater manifest and current build disagree.";
constexpr std::string_view kMissingAsset = "Missing updater asset digest.";
constexpr std::string_view kInvalidAsset = "Invalid updater asset digest.";
constexpr std::string_view kMetadata = "Invalid updater asset metadata.";

// A manifest as the channel serves it, read by the same strict reader as a fetched one.
Json manifest() {
  // The constants are spliced into the JSON without escaping, so none may contain a quote or a
  // backslash. The signature digest is in upper case to show that either case passes, and the
  // "unknown" field shows that extra fields are tolerated.
  const std::string text = R"({
    "schema": 1,
    "channel": "public",
    "version": "1.4.0",
    "platforms": {"darwin-aarch64": {"url": ")" +
                           kUrl + R"(", "signature": ")" + kSignature +
                           R"("}},
    "current": {
      "version": "1.4.0",
      "fixture": false,
      "sha256": ")" + kDigest +
                           R"(",
      "build_id": "1.4.0-0123456789ab",
      "key": ")" + kFolder +
                           R"(Tarnwick_1.4.0_aarch64.dmg",
      "updater": {
        "key": ")" + kArchiveKey +
                           R"(",
        "signature": ")" + kSignature +
                           R"(",
        "sha256": ")" + std::string(64, 'd') +
                           R"(",
        "signature_sha256": ")" +
                           std::string(64, 'E') + R"(",
        "size": 1024,
        "signature_key": ")" +
                           kArchiveKey + R"(.sig"
      }
    },
    "unknown": "ignored"
  })";
  return support::parse_json(text).value();
}

// Version, URL and signature match what manifest() contains, so the result is accepted unchanged.
// Each call makes a new document, so one case's changes cannot reach the next.
CheckResult check_result() {
  return CheckResult{"1.4.0", *ArchiveUrl::parse(kUrl), kSignature, manifest()};
}

// Sets the signature text everywhere the manifest repeats it.
void set_signature(CheckResult& c, const std::string& signature) {
  // All three places have to change together. With only one changed, a signature at the size limit
  // would be refused for disagreeing instead of being accepted.
  c.signature = signature;
  c.manifest["platforms"]["darwin-aarch64"]["signature"] = signature;
  c.manifest["current"]["updater"]["signature"] = signature;
}

// Sets the archive URL in the check result and in the manifest.
void set_url(CheckResult& c, const std::string& url) {
  // The URL must parse, since the result is used without a test. The manifest receives the
  // serialisation and not the given text, so both sides agree and a refusal in the URL cases comes
  // from archive_url_allowed alone.
  c.archive_url = *ArchiveUrl::parse(url);
  c.manifest["platforms"]["darwin-aarch64"]["url"] = c.archive_url.serialisation;
}

// Both helpers return references into the case's own manifest, so assigning or erasing through
// them edits the document that is then validated.
Json& current(CheckResult& c) { return c.manifest["current"]; }
Json& updater(CheckResult& c) { return c.manifest["current"]["updater"]; }

// The change receives the whole check result because the validator compares its fields with the
// manifest; a case may alter one side to make them disagree or both to keep them in step.
struct ManifestCase {
  const char* why;
  std::function<void(CheckResult&)> change;
  std::string_view refusal;  // empty: accepted
};

// The cases follow the order of the checks. Most break one thing; those that break two show which
// check runs first, by expecting the text of the earlier one.
TEST(ValidateManifest, AcceptsOnlyACoherentBuild) {
  auto keep = [](CheckResult&) {};
  // The 64-byte version shows the limit by its refusal: 64 is not above 64, so the check goes on
  // and fails only because the manifest still says 1.4.0. One byte more gives the size refusal
  // instead.
  const ManifestCase cases[] = {
      {"the coherent manifest", keep, ""},
      // Limits, before anything else.
      {"a 64-byte version passes the limit",
       [](CheckResult& c) { c.offered_version.assign(64, '1'); }, kDisagree},
      {"a 65-byte version", [](CheckResult& c) { c.offered_version.assign(65, '1'); }, kTooLarge},
      {"a 16,384-byte signature",
       [](CheckResult& c) { set_signature(c, std::string(16 * 1024, 'A')); }, ""},
      {"a 16,385-byte signature",
       [](CheckResult& c) { set_signature(c, std::string(16 * 1024 + 1, 'A')); }, kTooLarge},
      {"the limits come first",
       [](CheckResult& c) {
         // The missing digest would be refused by itself, so getting the size text shows that the
         // limits are tested before the manifest is read.
         c.offered_version.assign(65, '1');
         current(c).erase("sha256");
       },
       kTooLarge},
      // The build digest, before any other field.
      {"no build digest, and a wrong schema too",
       [](CheckResult& c) {
         // Schema 2 alone is reported as a disagreement; with the digest gone as well, the missing
         // digest must be reported.
         current(c).erase("sha256");
         c.manifest["schema"] = 2;
       },
       kMissingDigest},
      {"a build digest that is no text", [](CheckResult& c) { current(c)["sha256"] = 7; },
       kMissingDigest},
      {"a manifest that is no object", [](CheckResult& c) { c.manifest = Json::array(); },
       kMissingDigest},
      {"a short build digest", [](CheckResult& c) { current(c)["sha256"] = kDigest.substr(1); },
       kInvalidDigest},
      {"a build digest with a non-hexadecimal digit",
       [](CheckResult& c) { current(c)["sha256"] = "g" + kDigest.substr(1); }, kInvalidDigest},
      {"an upper-case build digest named in upper case",
       [](CheckResult& c) {
         // The build id keeps the digest's case, so the id, both keys, the signature key and the
         // URL all have to be in upper case too. The next case changes the digest alone: the
         // derived id then ends in "AB" while the manifest's ends in "ab".
         const std::string digest = "0123456789AB" + std::string(52, 'C');
         const std::string folder = "beta/public/1.4.0-0123456789AB/";
         current(c)["sha256"] = digest;
         current(c)["build_id"] = "1.4.0-0123456789AB";
         current(c)["key"] = folder + "Tarnwick_1.4.0_aarch64.dmg";
         updater(c)["key"] = folder + "Tarnwick.app.tar.gz";
         updater(c)["signature_key"] = folder + "Tarnwick.app.tar.gz.sig";
         set_url(c, "https://updates.tarnwick.test/" + folder + "Tarnwick.app.tar.gz");
       },
       ""},
      {"an upper-case build digest named in lower case",
       [](CheckResult& c) { current(c)["sha256"] = "0123456789AB" + std::string(52, 'C'); },
       kDisagree},
      // The agreement checks.
      {"schema written as 1.0", [](CheckResult& c) { c.manifest["schema"] = 1.0; }, kDisagree},
      {"schema written as \"1\"", [](CheckResult& c) { c.manifest["schema"] = "1"; }, kDisagree},
      {"schema 2", [](CheckResult& c) { c.manifest["schema"] = 2; }, kDisagree},
      {"another channel", [](CheckResult& c) { c.manifest["channel"] = "beta"; }, kDisagree},
      {"another top-level version", [](CheckResult& c) { c.manifest["version"] = "1.4.1"; },
       kDisagree},
      {"another current version", [](CheckResult& c) { current(c)["version"] = "1.4.0+0"; },
       kDisagree},
      {"no fixture flag", [](CheckResult& c) { current(c).erase("fixture"); }, kDisagree},
      {"a fixture build", [](CheckResult& c) { current(c)["fixture"] = true; }, kDisagree},
      {"a fixture flag written as 0", [](CheckResult& c) { current(c)["fixture"] = 0; }, kDisagree},
      {"another build id", [](CheckResult& c) { current(c)["build_id"] = "1.4.0-0123456789"; },
       kDisagree},
      {"another disk-image key",
       [](CheckResult& c) { current(c)["key"] = kFolder + "Tarnwick.dmg"; }, kDisagree},
      {"another archive key", [](CheckResult& c) { updater(c)["key"] = kArchiveKey + "x"; },
       kDisagree},
      {"a platform URL other than the serialisation",
       [](CheckResult& c) {
         // Written straight into the manifest, not through set_url, so the check result keeps the
         // URL without a port and the two texts differ. The same port is accepted further down,
         // where set_url changes both sides.
         c.manifest["platforms"]["darwin-aarch64"]["url"] =
             "https://updates.tarnwick.test:443/" + kArchiveKey;
       },
       kDisagree},
      {"another platform signature",
       [](CheckResult& c) { c.manifest["platforms"]["darwin-aarch64"]["signature"] = "x"; },
       kDisagree},
      {"another archive signature", [](CheckResult& c) { updater(c)["signature"] = "x"; },
       kDisagree},
      {"a signature of white space only",
       [](CheckResult& c) { set_signature(c, " \n\t\xE2\x80\x83"); }, kDisagree},
      {"an explicit port 443 passes",
       [](CheckResult& c) { set_url(c, "https://updates.tarnwick.test:443/" + kArchiveKey); }, ""},
      {"port 8443",
       [](CheckResult& c) { set_url(c, "https://updates.tarnwick.test:8443/" + kArchiveKey); },
       kDisagree},
      {"user information",
       [](CheckResult& c) { set_url(c, "https://me@updates.tarnwick.test/" + kArchiveKey); },
       kDisagree},
      {"a query", [](CheckResult& c) { set_url(c, kUrl + "?a=b"); }, kDisagree},
      {"a fragment", [](CheckResult& c) { set_url(c, kUrl + "#f"); }, kDisagree},
      {"another host", [](CheckResult& c) { set_url(c, "https://cdn.test/" + kArchiveKey); },
       kDisagree},
      {"plain HTTP",
       [](CheckResult& c) { set_url(c, "http://updates.tarnwick.test/" + kArchiveKey); },
       kDisagree},
      {"a percent-encoded byte",
       [](CheckResult& c) {
         // "%2E" stands for a dot, but the path is not the archive key as written, so the URL is
         // refused although both sides carry the same text.
         set_url(c, "https://updates.tarnwick.test/" + kFolder + "Tarnwick%2Eapp.tar.gz");
       },
       kDisagree},
      {"agreement before the asset digests",
       [](CheckResult& c) {
         // Either fault alone would be refused with a text of its own; the channel's must win
         // because agreement is tested before the asset digests.
         c.manifest["channel"] = "beta";
         updater(c).erase("sha256");
       },
       kDisagree},
      // The asset digests.
      {"no archive digest", [](CheckResult& c) { updater(c).erase("sha256"); }, kMissingAsset},
      {"no signature digest", [](CheckResult& c) { updater(c).erase("signature_sha256"); },
       kMissingAsset},
      {"a short archive digest",
       [](CheckResult& c) { updater(c)["sha256"] = std::string(63, 'd'); }, kInvalidAsset},
      {"a signature digest with a space",
       [](CheckResult& c) { updater(c)["signature_sha256"] = " " + std::string(63, 'e'); },
       kInvalidAsset},
      {"the archive digest is looked at first",
       [](CheckResult& c) {
         // The first digest is malformed and the second is absent. Testing both for presence first
         // would report a missing digest; the validator finishes with the archive digest before it
         // moves on.
         updater(c)["sha256"] = "x";
         updater(c).erase("signature_sha256");
       },
       kInvalidAsset},
      {"asset digests before metadata",
       [](CheckResult& c) {
         // Size 0 alone would give the metadata text, so the missing digest must be reported
         // first.
         updater(c).erase("sha256");
         updater(c)["size"] = 0;
       },
       kMissingAsset},
      // The archive metadata.
      {"size 0", [](CheckResult& c) { updater(c)["size"] = 0; }, kMetadata},
      {"size 1", [](CheckResult& c) { updater(c)["size"] = 1; }, ""},
      {"size 1 GiB", [](CheckResult& c) { updater(c)["size"] = 1073741824; }, ""},
      {"size 1 GiB and a byte", [](CheckResult& c) { updater(c)["size"] = 1073741825; }, kMetadata},
      {"size written as 1024.0", [](CheckResult& c) { updater(c)["size"] = 1024.0; }, kMetadata},
      {"size written as text", [](CheckResult& c) { updater(c)["size"] = "1024"; }, kMetadata},
      {"a negative size", [](CheckResult& c) { updater(c)["size"] = -1; }, kMetadata},
      {"no size", [](CheckResult& c) { updater(c).erase("size"); }, kMetadata},
      {"another signature key",
       [](CheckResult& c) { updater(c)["signature_key"] = kArchiveKey + ".minisig"; }, kMetadata},
  };
  for (const auto& c : cases) {
    CheckResult check = check_result();
    // Applied to a check result made for this case alone, so the cases can be reordered or removed
    // without affecting each other.
    c.change(check);
    // The accepted cases depend on the test channel's host being the one in kUrl.
    const auto result = validate_manifest(check, test_channel());
    if (c.refusal.empty()) {
      // The message is built only on failure, so error() is not read from an accepted result.
      EXPECT_TRUE(result.has_value()) << c.why << ": " << result.error();
    } else {
      // Compares the whole result, so both an unexpected acceptance and a refusal with another
      // text fail the case.
      EXPECT_EQ(result, rejected(c.refusal)) << c.why;
    }
  }
}

// The same check result is validated against two channels that differ only in their host. The
// accepted first call shows that nothing else in the result is at fault, so the refusal in the
// second comes from the host.
TEST(ValidateManifest, ComparesWithTheChannelsUpdateHost) {
  UpdateChannel elsewhere = test_channel();
  elsewhere.host = "updates.example";
  EXPECT_TRUE(validate_manifest(check_result(), test_channel()).has_value());
  EXPECT_EQ(validate_manifest(check_result(), elsewhere), rejected(kDisagree));
}

}  // namespace
}  // namespace tarnwick::updater
