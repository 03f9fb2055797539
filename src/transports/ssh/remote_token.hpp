#pragma once
// A plain word that may be handed to a remote script as a positional parameter.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::transports::ssh {

class RemoteToken {
 public:
  // 1 to 64 bytes, each an ASCII letter, a digit, "%", ".", "_" or "-".
  static std::optional<RemoteToken> from(std::string_view text);
  // Every text as a token, or none when any of them is not one.
  static std::optional<std::vector<RemoteToken>> all(const std::vector<std::string>& texts);

  const std::string& text() const { return text_; }

  bool operator==(const RemoteToken&) const = default;

 private:
  explicit RemoteToken(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace tarnwick::transports::ssh
