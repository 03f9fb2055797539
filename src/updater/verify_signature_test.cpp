// Signature verification over files made with libsodium, so that each part of a minisign
// signature can be spoiled on its own. (minisign_test.cpp checks files the real minisign
// writes.)
#include "src/updater/verify_signature.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "src/updater/minisign_fixture.hpp"

namespace tarnwick::updater {
namespace {

using namespace std::string_view_literals;

// The `sv` literal keeps all 26 bytes: 15, the NUL and 10 more. A view built from a plain C string
// would end at the NUL and leave the later bytes untested.
constexpr std::string_view kArchive = "a small archive\0with a NUL"sv;
// Given when the key text fails to decode or is not UTF-8; `kKeyMalformed` means that it decoded
// but did not parse.
constexpr std::string_view kKeyUnavailable = "Updater public key is unavailable or malformed.";
constexpr std::string_view kKeyMalformed = "Updater public key is malformed.";
constexpr std::string_view kSignatureMalformed = "Updater signature is malformed.";
constexpr std::string_view kFailed = "Updater signature verification failed.";

// The damage is done to the separate parts, before `text()` joins and encodes them, so it reaches
// the parser and the checks instead of stopping at the Base64 decoding.
struct SignatureCase {
  const char* why;
  std::function<void(SignatureParts&)> spoil;  // applied to a correct prehashed signature
  std::string_view refusal;                    // empty: accepted
};

// Flipping a bit of the signature breaks two checks, since the global signature covers those bytes
// too; changing the trusted comment or the global signature breaks only the last one. The key id
// is covered by neither and is caught by comparison alone.
TEST(VerifySignature, ChecksEveryPartOfTheSignature) {
  const MinisignFixtureKey key("\x01\x02\x03\x04\x05\x06\x07\x08");
  const MinisignFixtureKey other_key("\x11\x12\x13\x14\x15\x16\x17\x18");
  const SignatureCase cases[] = {
      {"a correct prehashed signature", [](SignatureParts&) {}, ""},
      {"a correct legacy signature",
       [&](SignatureParts& p) { p = SignatureParts::of(key, kArchive, false); }, ""},
      {"lines ended by CR LF", [](SignatureParts& p) { p.line_end = "\r\n"; }, ""},
      {"the trusted comment changed", [](SignatureParts& p) { p.trusted_comment += "x"; }, kFailed},
      {"the global signature spoiled", [](SignatureParts& p) { p.global_signature[0] ^= 1; },
       kFailed},
      {"the signature spoiled", [](SignatureParts& p) { p.signature[5] ^= 1; }, kFailed},
      {"another key identifier, though the Ed25519 signature verifies",
       [](SignatureParts& p) { p.key_id[0] ^= 1; }, kFailed},
      {"another key with the same identifier",
       [&](SignatureParts& p) {
         // Everything is signed by the other key and only the identifier is put back, so the id
         // comparison passes and the Ed25519 check has to refuse.
         p = SignatureParts::of(other_key, kArchive);
         p.key_id = key.key_id;
       },
       kFailed},
      {"a prehashed signature claimed as legacy", [](SignatureParts& p) { p.algorithm = "Ed"; },
       kFailed},
      {"a legacy signature claimed as prehashed",
       [&](SignatureParts& p) {
         // Signed over the raw archive but labelled as prehashed, so the verifier checks the
         // signature against the digest and finds no match.
         p = SignatureParts::of(key, kArchive, false);
         p.algorithm = "ED";
       },
       kFailed},
      {"an unknown algorithm", [](SignatureParts& p) { p.algorithm = "EX"; }, kSignatureMalformed},
      {"a short signature", [](SignatureParts& p) { p.signature.pop_back(); }, kSignatureMalformed},
      {"a short global signature", [](SignatureParts& p) { p.global_signature.pop_back(); },
       kSignatureMalformed},
  };
  for (const auto& c : cases) {
    // Built afresh for each case, so one case's damage cannot reach the next.
    SignatureParts parts = SignatureParts::of(key, kArchive);
    c.spoil(parts);
    const auto result = verify_signature(kArchive, parts.text(), key.text());
    if (c.refusal.empty()) {
      // The streamed text is evaluated only when the expectation fails, so `error()` is not called
      // on an accepted result.
      EXPECT_TRUE(result.has_value()) << c.why << ": " << result.error();
    } else {
      EXPECT_EQ(result, rejected(c.refusal)) << c.why;
    }
  }
}

TEST(VerifySignature, ChecksTheArchiveItself) {
  const MinisignFixtureKey key("KEYID123");
  const std::string signature = SignatureParts::of(key, kArchive).text();
  std::string changed(kArchive);
  // Flips the lowest bit of the last byte, 'L' to 'M': the length stays 26, so only the content
  // differs.
  changed.back() ^= 1;
  EXPECT_EQ(verify_signature(changed, signature, key.text()), rejected(kFailed));
  EXPECT_EQ(verify_signature(kArchive.substr(1), signature, key.text()), rejected(kFailed));
}

struct TextCase {
  const char* why;
  std::string signature_text;
  std::string key_text;
  std::string_view refusal;  // empty: accepted
};

// The verifier decodes the key, decodes the signature, parses the key and parses the signature, in
// that order. With both texts undecodable, the key's refusal is the one returned.
TEST(VerifySignature, DecodesBothTextsStrictlyAndInOrder) {
  const MinisignFixtureKey key("KEYID123");
  const std::string signature = SignatureParts::of(key, kArchive).text();
  const std::string key_text = key.text();
  // Without padding at the end, the next line would cut off a data character and the case below
  // would test something else.
  ASSERT_TRUE(key_text.ends_with('='));
  const std::string unpadded_key = key_text.substr(0, key_text.size() - 1);
  const TextCase cases[] = {
      {"white space around both texts", "\n " + signature + "\r\n", "\t" + key_text + "\n", ""},
      {"a line break inside the key", signature,
       key_text.substr(0, 20) + "\n" + key_text.substr(20), kKeyUnavailable},
      {"the key without its padding", signature, unpadded_key, kKeyUnavailable},
      {"a key file that is not UTF-8", signature, encode_base64("untrusted comment: \xff\n"),
       kKeyUnavailable},
      {"a bad key is reported before a bad signature", "not base64", "not base64", kKeyUnavailable},
      {"a line break inside the signature", signature.substr(0, 40) + "\n" + signature.substr(40),
       key_text, kSignatureMalformed},
      {"a signature file that is not UTF-8", encode_base64("\xc3("), key_text, kSignatureMalformed},
      {"a key file of one line", signature, encode_base64("untrusted comment: x\n"), kKeyMalformed},
      {"a key packet of the prehashed algorithm", signature,
       encode_base64("untrusted comment: x\n" +
                     encode_base64("ED" + key.key_id + bytes_of(key.public_key.data(), 32)) + "\n"),
       kKeyMalformed},
      {"a key file is parsed before the signature file", "", encode_base64("no key\n"),
       kKeyMalformed},
      {"an empty signature", "", key_text, kSignatureMalformed},
      {"a signature without its trusted comment", encode_base64("untrusted comment: x\nAAAA\n"),
       key_text, kSignatureMalformed},
  };
  for (const auto& c : cases) {
    const auto result = verify_signature(kArchive, c.signature_text, c.key_text);
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.has_value()) << c.why << ": " << result.error();
    } else {
      EXPECT_EQ(result, rejected(c.refusal)) << c.why;
    }
  }
}

}  // namespace
}  // namespace tarnwick::updater
