/*
 * Turns text into tokens by checking length and bytes before the private constructor runs; a list
 * is converted whole or dropped at the first text that fails.
 */
#include "src/transports/ssh/remote_token.hpp"

#include <algorithm>

namespace tarnwick::transports::ssh {
namespace {

// The ranges are spelled out, so no locale widens them, and the bytes of a non-ASCII character
// fail whether char is signed or not.
bool token_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' ||
         c == '.' || c == '_' || c == '-';
}

}  // namespace

std::optional<RemoteToken> RemoteToken::from(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), token_byte)) return std::nullopt;
  return RemoteToken(std::string(text));
}

std::optional<std::vector<RemoteToken>> RemoteToken::all(const std::vector<std::string>& texts) {
  std::vector<RemoteToken> tokens;
  for (const auto& text : texts) {
    auto token = from(text);
    if (!token) return std::nullopt;
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

}  // namespace tarnwick::transports::ssh
