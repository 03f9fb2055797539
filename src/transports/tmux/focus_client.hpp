#pragma once
// Which tmux client a focus moves to the pane: the most recently active one, and, after
// the move, which terminal device that client has.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::transports::tmux {

struct FocusClient {
  std::string name;
  std::optional<std::uint32_t> pid;
  bool operator==(const FocusClient&) const = default;
};

// The listed client with the greatest activity (the last listed among equals); none
// when no line of the "list-clients" output parses.
std::optional<FocusClient> most_recent_client(std::string_view output);

// The terminal device of the first client named `moved` in the listings that ran, in
// the order given; none when no listed client has that name or it has no device.
std::optional<std::string> tmux_focus_fact(const std::vector<std::string_view>& listings,
                                           std::string_view moved);

}  // namespace tarnwick::transports::tmux
