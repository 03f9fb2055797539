#pragma once
// The ways a terminal session is reached. Per-transport tables are indexed by the
// transport's ordinal, so the order of the enumeration is part of its meaning.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class Transport {
  Tmux,           // a pane of a tmux server on this machine
  Iterm2,         // an iTerm2 session
  AppleTerminal,  // a Terminal.app tab: listed and brought forward, never typed into
  Ghostty,        // a Ghostty terminal surface
  Cmux,           // a cmux surface reached through its control socket
  Muxy,           // declared only: no adapter serves it and nothing is routed to it
  DetectOnly,     // an agent process in a terminal that cannot be driven
  SshTmux,        // a pane of a tmux server on a host reached over SSH
};

inline constexpr std::size_t kTransportCount = 8;

// The JSON names, in ordinal order.
inline constexpr std::array<std::string_view, kTransportCount> kTransportNames = {
    "tmux", "iterm2", "appleTerminal", "ghostty", "cmux", "muxy", "detectOnly", "sshTmux"};

inline constexpr std::size_t ordinal(Transport transport) {
  return static_cast<std::size_t>(transport);
}

std::string_view json_name(Transport transport);
// The name people know it by, as the texts that name it show it ("tmux", "iTerm2",
// "SSH tmux").
std::string_view display_name(Transport transport);
support::Json to_json(Transport transport);
// The name as a JSON string (or {"name": null}), matched exactly.
support::JsonResult<Transport> read_transport(const support::Json& value, const std::string& path);

}  // namespace tarnwick::core
