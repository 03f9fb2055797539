#pragma once
// One pane handed to agent observation by a scan lane.

#include <cstdint>
#include <optional>
#include <string>

namespace tarnwick::agents {

struct PaneObservationTarget {
  std::string key;                   // names the pane across passes
  std::string socket;                // the tmux socket of the pane's screen capture
  std::string pane;                  // the tmux target of the screen capture
  std::string label;                 // compared with an agent's own record of its pane
  std::string cwd;                   // the pane's working directory
  std::optional<std::string> tty;    // the pane's terminal device
  std::optional<std::uint32_t> pid;  // where the pane's process subtree starts
  bool dead = false;                 // the pane's program has exited

  bool operator==(const PaneObservationTarget&) const = default;
};

}  // namespace tarnwick::agents
