#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/tmux/client_listing.hpp"

namespace tarnwick::fuzz {

int check_tmux_clients(const std::uint8_t* data, std::size_t size) {
  namespace tmux = tarnwick::transports::tmux;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto [clients, panes] = tmux::split_reply(input);
  if (clients.size() + panes.size() != input.size() || !input.starts_with(clients) ||
      !input.ends_with(panes) || (!panes.empty() && panes.front() != '\x1e')) {
    broken_promise("the reply splits at its first ASCII 30 into two parts", input);
  }
  for (const auto& client : tmux::parse_client_part(clients)) {
    if (client.name.empty()) broken_promise("a client read has a name", input);
    if (client.pid && *client.pid == 0) broken_promise("a client's pid is positive", input);
    auto kept = tmux::client_map_rows(client);
    if (kept && (!client.tty || !client.session)) {
      broken_promise("a client kept by the core has a tty and a session", input);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
