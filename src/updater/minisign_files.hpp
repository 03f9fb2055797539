#pragma once
// The two minisign file formats the updater reads: the public-key file (an untrusted
// comment, then the key line) and the signature file (untrusted comment, signature line,
// trusted comment, global signature line). Plain values; parsing is pure and safe on any
// thread.
//
// Lines end at a line feed; a carriage return just before it belongs to the line ending,
// and the last line needs no line feed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::updater {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> public_key{};  // Ed25519
};

struct MinisignSignature {
  // Prehashed signatures sign the BLAKE2b-512 digest of the file; legacy ones the file.
  bool prehashed = false;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over `signature`, then the comment
};

// The lines of a text as described above.
std::vector<std::string_view> minisign_lines(std::string_view text);

// Exactly two lines: "untrusted comment: ..." and the Base64 key packet ("Ed", the key
// identifier, the public key).
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Exactly four lines: "untrusted comment: ...", the Base64 signature packet ("Ed" or "ED",
// the key identifier, the signature), "trusted comment: ..." and the Base64 global
// signature.
std::optional<MinisignSignature> parse_minisign_signature(std::string_view text);

}  // namespace tarnwick::updater
