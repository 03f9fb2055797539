/*
 * Takes the payload before the first NUL and the script's output after it, then checks two
 * readings of that output. A held-back verdict must rest on the last section. A confirmed paste
 * must be borne out by the captures read from the same output, using the line search that the
 * local paste check also uses.
 */
#include <algorithm>
#include <string>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "fuzz/payload_lines.hpp"
#include "src/transports/ssh/paste_captures.hpp"
#include "src/transports/tmux/readback.hpp"

namespace {

using tarnwick::fuzz::every_payload_line_in;
using tarnwick::fuzz::placeholder_occurs;

// An empty payload passes the first test on any read-back, so the caller rules that case out
// beforehand.
bool shows_payload(std::string_view readback, std::string_view payload) {
  namespace tmux = tarnwick::transports::tmux;
  return every_payload_line_in(readback, payload) ||
         every_payload_line_in(tmux::joined_rows(readback), payload) ||
         placeholder_occurs(readback, payload);
}

}  // namespace

namespace tarnwick::fuzz {

int check_ssh_paste(const std::uint8_t* data, std::size_t size) {
  namespace ssh = tarnwick::transports::ssh;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  const auto nul = input.find('\0');
  // Without a NUL there is no output to judge.
  if (nul == std::string_view::npos) return 0;
  const std::string_view payload = input.substr(0, nul);
  const std::string_view output = input.substr(nul + 1);

  // A guard's line is read from the output's last section only (the pane before the paste
  // may show anything), where a line begins with the guard's word.
  if (ssh::held_back_in(output)) {
    const std::string_view last = output.substr(output.rfind("\x1d\n") + 2);
    // The word must open the section or follow a line feed; in the middle of a line it does not
    // count.
    if (!last.starts_with("tarnwick-held-back") &&
        last.find("\ntarnwick-held-back") == std::string_view::npos) {
      broken_promise("a guard's line is read from the last section only", input);
    }
  }

  auto captures = ssh::read_paste_captures(output);
  if (!ssh::classify_remote_paste(output, payload)) return 0;
  if (payload.empty()) broken_promise("an empty payload is never confirmed", input);
  // One read-back that shows the payload is enough. With no read-backs this is false, so a
  // confirmation without captures aborts.
  const bool shown = std::any_of(captures.readbacks.begin(), captures.readbacks.end(),
                                 [&](const std::string& r) { return shows_payload(r, payload); });
  if (!shown) broken_promise("a paste is confirmed only by a read-back that shows it", input);
  // Without a capture from before there is nothing to compare. With one, a single read-back that
  // differs from it is enough to pass.
  const bool unchanged =
      captures.before && std::all_of(captures.readbacks.begin(), captures.readbacks.end(),
                                     [&](const std::string& r) { return r == *captures.before; });
  if (unchanged) broken_promise("read-backs equal to the pane before never confirm", input);
  return 0;
}

}  // namespace tarnwick::fuzz
