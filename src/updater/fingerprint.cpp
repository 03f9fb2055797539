/*
 * Unwraps two layers of Base64, the key file and then its second line, and hashes only the inner
 * packet, so that the file's comment and line endings leave the id unchanged.
 */
#include "src/updater/fingerprint.hpp"

#include "src/updater/base64.hpp"
#include "src/updater/minisign_files.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tarnwick::updater {

Verified<std::string> fingerprint(std::string_view public_key_text) {
  const auto key_file = decode_trimmed_base64(public_key_text);
  if (!key_file) return rejected("Invalid updater key encoding.");
  if (!support::is_valid_utf8(*key_file)) return rejected("Invalid updater key text.");
  if (!parse_minisign_public_key(*key_file)) return rejected("Invalid updater key.");
  const auto lines = minisign_lines(*key_file);
  // Guards the access to the second line below.
  if (lines.size() < 2) return rejected("Missing updater key.");
  const auto packet = decode_base64(lines[1]);
  if (!packet) return rejected("Invalid updater key packet.");
  return support::sha256_hex(*packet);
}

}  // namespace tarnwick::updater
