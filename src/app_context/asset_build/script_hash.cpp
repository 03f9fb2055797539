/*
 * Hashes the script's bytes exactly as given, so a single changed space or line ending yields a
 * different policy entry.
 */
#include "src/app_context/asset_build/script_hash.hpp"

#include "support/base64.hpp"
#include "support/sha256.hpp"

namespace tarnwick::app_context {

std::string script_hash(std::string_view script) {
  const auto digest = support::sha256_digest(script);
  const std::string_view raw(reinterpret_cast<const char*>(digest.data()), digest.size());
  return "'sha256-" + support::encode_base64(raw) + "'";
}

}  // namespace tarnwick::app_context
