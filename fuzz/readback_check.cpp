/*
 * Splits the input at NULs into payload, read-back and optional earlier screen, and asks
 * readback_shows for a verdict. A yes is tested against the separate line search of
 * payload_lines.hpp; a no is accepted as it is. The verdict is then asked again with the read-back
 * as its own earlier screen, where it must be no.
 */
#include <optional>
#include <string>
#include <vector>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/payload_lines.hpp"
#include "src/transports/tmux/readback.hpp"

namespace {

using tarnwick::fuzz::broken_promise;
using tarnwick::fuzz::every_payload_line_in;
using tarnwick::fuzz::placeholder_occurs;

// Gives at least one part, and a trailing NUL adds an empty one. The parts are views into the
// input.
std::vector<std::string_view> split_at_nul(std::string_view input) {
  std::vector<std::string_view> parts;
  while (true) {
    auto end = input.find('\0');
    parts.push_back(input.substr(0, end));
    if (end == std::string_view::npos) return parts;
    input.remove_prefix(end + 1);
  }
}

}  // namespace

namespace tarnwick::fuzz {

int check_readback(const std::uint8_t* data, std::size_t size) {
  namespace tmux = tarnwick::transports::tmux;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  auto parts = split_at_nul(input);
  if (parts.size() < 2) return 0;
  const std::string_view payload = parts[0];
  const std::string_view readback = parts[1];
  std::optional<std::string> before;
  // A third part that is empty is an empty earlier screen, not an absent one.
  if (parts.size() > 2) before = std::string(parts[2]);

  if (tmux::readback_shows(readback, payload, before)) {
    // Needed separately, because the line search is true for an empty payload.
    if (payload.empty()) broken_promise("an empty payload is never confirmed", input);
    if (!every_payload_line_in(readback, payload) &&
        !every_payload_line_in(tmux::joined_rows(readback), payload) &&
        !placeholder_occurs(readback, payload)) {
      broken_promise("a read-back without the payload confirms the paste", input);
    }
  }
  if (tmux::readback_shows(readback, payload, std::string(readback))) {
    broken_promise("a screen unchanged since before the paste confirms it", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
