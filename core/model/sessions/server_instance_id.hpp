#pragma once
// The identity of one running tmux server or terminal application instance, so that a
// restarted server whose pid was reused is not taken for the old one.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::core {

struct ServerInstanceId {
  std::uint32_t pid = 0;
  std::uint64_t start = 0;  // the start time as the adapter reads it

  bool operator==(const ServerInstanceId&) const = default;

  // Both texts are trimmed of white space and read as unsigned decimals (one leading "+"
  // allowed); none unless both fit their types.
  static std::optional<ServerInstanceId> parse(std::string_view pid_text,
                                               std::string_view start_text);
};

}  // namespace tarnwick::core
