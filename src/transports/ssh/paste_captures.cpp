/*
 * Cuts the paste script's output at its section markers and judges the pieces. Text ahead of the
 * first marker is dropped, the first piece is the pane before the paste, and each later piece is a
 * read-back compared with it. A guard's line is looked for only after the last marker.
 */
#include "src/transports/ssh/paste_captures.hpp"

#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/readback.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::ssh {

PasteCaptures read_paste_captures(std::string_view output) {
  PasteCaptures captures;
  std::size_t at = output.find(kSectionMarker);
  if (at == std::string_view::npos) return captures;
  output.remove_prefix(at + kSectionMarker.size());
  bool before_slot = true;
  while (true) {
    std::size_t end = output.find(kSectionMarker);
    std::string_view piece = output.substr(0, end);
    if (before_slot) {
      // The closing "\x1e\n" tells a finished capture from a failed one. Without it `before` stays
      // empty, but the slot is still used up, so the next piece counts as a read-back.
      if (piece.ends_with("\x1e\n")) {
        piece.remove_suffix(2);
        captures.before = support::to_valid_utf8(piece);
      }
      before_slot = false;
    } else {
      captures.readbacks.push_back(support::to_valid_utf8(piece));
    }
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + kSectionMarker.size());
  }
  return captures;
}

bool classify_remote_paste(std::string_view output, std::string_view payload) {
  PasteCaptures captures = read_paste_captures(output);
  for (const auto& readback : captures.readbacks) {
    if (tmux::readback_shows(readback, payload, captures.before)) return true;
  }
  return false;
}

std::optional<core::HeldBack> held_back_in(std::string_view output) {
  const std::size_t marker = output.rfind(kSectionMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  return tmux::held_back_by_guard(output.substr(marker + kSectionMarker.size()));
}

}  // namespace tarnwick::transports::ssh
