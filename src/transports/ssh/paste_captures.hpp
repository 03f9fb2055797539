#pragma once
// Reading the remote paste script's output: the pane captured before the paste and the
// read-back captures after it, and whether any read-back shows the payload, judged as
// for a local pane; or the line a guard printed when it held the load or the paste back.
// Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/acts_and_probes/held_back.hpp"

namespace tarnwick::transports::ssh {

// The pane captures in the paste script's output.
struct PasteCaptures {
  // The pane before the paste; none when that capture failed.
  std::optional<std::string> before;
  // The read-back captures, in order.
  std::vector<std::string> readbacks;
  bool operator==(const PasteCaptures&) const = default;
};

PasteCaptures read_paste_captures(std::string_view output);

// True when any read-back capture in the output shows the payload.
bool classify_remote_paste(std::string_view output, std::string_view payload);

// What a guard saw when it held the load or the paste back, from the line it printed
// after the output's last section marker; none when no such line is there.
std::optional<core::HeldBack> held_back_in(std::string_view output);

}  // namespace tarnwick::transports::ssh
