/*
 * Parses fuzzed text as a client listing, bounds the number of clients by the number of lines, and
 * checks each client alone and against client_map_rows.
 */
#include <algorithm>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/tmux/client_listing.hpp"

namespace tarnwick::fuzz {

int check_tmux_clients(const std::uint8_t* data, std::size_t size) {
  namespace tmux = tarnwick::transports::tmux;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  const auto clients = tmux::parse_client_part(input);
  const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
  if (clients.size() > lines) broken_promise("no more clients than lines", input);
  for (const auto& client : clients) {
    if (client.name.empty()) broken_promise("a client read has a name", input);
    // A missing pid is allowed; only a pid that is present and zero breaks the rule.
    if (client.pid && *client.pid == 0) broken_promise("a client's pid is positive", input);
    // The rule runs one way: a kept client must have both tty and session, but one having both may
    // still be dropped.
    auto kept = tmux::client_map_rows(client);
    if (kept && (!client.tty || !client.session)) {
      broken_promise("a client kept by the core has a tty and a session", input);
    }
  }
  return 0;
}

}  // namespace tarnwick::fuzz
