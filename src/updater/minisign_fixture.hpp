#pragma once
// Test helper: minisign key and signature files made with libsodium, including forms the
// minisign program never writes (a wrong key identifier, a forged comment, ...).

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::updater {

// Standard Base64 with padding.
inline std::string encode_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

inline std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// One Ed25519 key pair with its minisign key identifier.
struct MinisignFixtureKey {
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::string key_id;  // 8 bytes

  explicit MinisignFixtureKey(std::string_view id) : key_id(id) {
    if (sodium_init() < 0) ADD_FAILURE() << "libsodium";
    crypto_sign_keypair(public_key.data(), secret_key.data());
  }

  // The public-key file, and its Base64 text as a build embeds it.
  std::string file(std::string_view line_end = "\n") const {
    // As long as minisign's own comment, so that the Base64 text needs one "=".
    return "untrusted comment: minisign public key 0000000000000000\n" +
           encode_base64("Ed" + key_id + bytes_of(public_key.data(), public_key.size())) +
           std::string(line_end);
  }
  std::string text() const { return encode_base64(file()); }

  std::string sign(std::string_view message) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_key.data());
    return bytes_of(signature.data(), signature.size());
  }
};

inline std::string blake2b_512(std::string_view bytes) {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  return bytes_of(digest.data(), digest.size());
}

// The parts of a signature file, each of which a test may spoil.
struct SignatureParts {
  std::string algorithm = "ED";
  std::string key_id;
  std::string signature;  // 64 bytes
  std::string trusted_comment = "timestamp:1797223865\tfile:Tarnwick.app.tar.gz";
  std::string global_signature;  // 64 bytes
  std::string line_end = "\n";

  // A correct signature of `archive` by `key`: prehashed, or legacy.
  static SignatureParts of(const MinisignFixtureKey& key, std::string_view archive,
                           bool prehashed = true) {
    SignatureParts parts;
    parts.algorithm = prehashed ? "ED" : "Ed";
    parts.key_id = key.key_id;
    parts.signature = key.sign(prehashed ? blake2b_512(archive) : std::string(archive));
    parts.global_signature = key.sign(parts.signature + parts.trusted_comment);
    return parts;
  }

  std::string file() const {
    return "untrusted comment: signature from minisign secret key" + line_end +
           encode_base64(algorithm + key_id + signature) + line_end +
           "trusted comment: " + trusted_comment + line_end + encode_base64(global_signature) +
           line_end;
  }
  std::string text() const { return encode_base64(file()); }
};

}  // namespace tarnwick::updater
