/*
 * Parses fuzzed text as a pane listing for one fixed socket and checks the row count, the ids and
 * the socket of the facts read.
 */
#include <algorithm>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/transports/tmux/pane_listing.hpp"
#include "support/text.hpp"

namespace tarnwick::fuzz {

int check_tmux_panes(const std::uint8_t* data, std::size_t size) {
  namespace tmux = tarnwick::transports::tmux;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  const auto socket = tarnwick::core::SocketRef::from_path("/tmp/tmux-0/default");
  auto rows = tmux::facts_from(input, socket);
  const auto lines = static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')) + 1;
  // Readable and unreadable rows share one bound, so a line counted as both can break it; an empty
  // input still counts as one line.
  if (rows.facts.size() + rows.unreadable > lines)
    broken_promise("no more pane rows than lines", input);
  for (const auto& fact : rows.facts) {
    // Trimming first makes an id of white space alone fail as well as an empty one.
    if (tarnwick::support::trim_white_space(fact.id).empty()) {
      broken_promise("a pane's id is not blank", input);
    }
    if (fact.socket != socket) broken_promise("a pane belongs to the socket asked", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
