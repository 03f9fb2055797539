/*
 * Reduces parsed client lines to one answer: the client a focus should move to, or the terminal
 * device of a client found by name.
 */
#include "src/transports/tmux/focus_client.hpp"

#include "src/transports/tmux/client_listing.hpp"

namespace tarnwick::transports::tmux {

std::optional<FocusClient> most_recent_client(std::string_view output) {
  std::optional<ListedClient> best;
  for (auto& client : parse_client_part(output)) {
    if (!best || client.activity >= best->activity) best = std::move(client);
  }
  if (!best) return std::nullopt;
  return FocusClient{best->name, best->pid};
}

std::optional<std::string> tmux_focus_fact(const std::vector<std::string_view>& listings,
                                           std::string_view moved) {
  for (std::string_view listing : listings) {
    for (const auto& client : parse_client_part(listing)) {
      // Returns on the first name match even when its tty is empty, so later listings are not
      // consulted.
      if (client.name == moved) return client.tty;
    }
  }
  return std::nullopt;
}

}  // namespace tarnwick::transports::tmux
