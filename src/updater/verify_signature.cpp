/*
 * Decides whether an archive was signed by the given key. `verify_signature` decodes both texts,
 * parses both files and then requires three things together: matching key ids, a signature over
 * the archive and a signature over the trusted comment. Key and signature steps alternate, so the
 * key's refusal wins when both inputs are bad at the same stage.
 */
#include "src/updater/verify_signature.hpp"

#include <sodium.h>

#include <array>

#include "src/updater/base64.hpp"
#include "src/updater/minisign_files.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::updater {

namespace {

const unsigned char* as_bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

bool signed_content(const MinisignSignature& signature, const MinisignPublicKey& key,
                    std::string_view archive) {
  if (signature.prehashed) {
    // The signature covers the 64-byte BLAKE2b digest here, not the archive. Checking the archive
    // directly would refuse a correct prehashed signature.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), as_bytes(archive), archive.size(), nullptr, 0);
    return crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                       key.public_key.data()) == 0;
  }
  return crypto_sign_verify_detached(signature.signature.data(), as_bytes(archive), archive.size(),
                                     key.public_key.data()) == 0;
}

bool signed_comment(const MinisignSignature& signature, const MinisignPublicKey& key) {
  // The global signature covers the signature bytes followed by the comment, so a valid comment
  // cannot be moved to another signature.
  std::string covered(signature.signature.begin(), signature.signature.end());
  covered += signature.trusted_comment;
  return crypto_sign_verify_detached(signature.global_signature.data(), as_bytes(covered),
                                     covered.size(), key.public_key.data()) == 0;
}

}  // namespace

Verified<> verify_signature(std::string_view archive, std::string_view signature_text,
                            std::string_view public_key_text) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) support::fatal("libsodium could not be initialised");
  const auto key_file = decode_trimmed_base64(public_key_text);
  if (!key_file || !support::is_valid_utf8(*key_file)) {
    return rejected("Updater public key is unavailable or malformed.");
  }
  const auto signature_file = decode_trimmed_base64(signature_text);
  if (!signature_file || !support::is_valid_utf8(*signature_file)) {
    return rejected("Updater signature is malformed.");
  }
  const auto key = parse_minisign_public_key(*key_file);
  if (!key) return rejected("Updater public key is malformed.");
  const auto signature = parse_minisign_signature(*signature_file);
  if (!signature) return rejected("Updater signature is malformed.");
  // Neither signature covers the key id, so it needs its own comparison.
  if (signature->key_id != key->key_id || !signed_content(*signature, *key, archive) ||
      !signed_comment(*signature, *key)) {
    return rejected("Updater signature verification failed.");
  }
  return {};
}

}  // namespace tarnwick::updater
