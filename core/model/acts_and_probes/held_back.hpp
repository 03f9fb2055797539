#pragma once
// What the guard of a tmux act saw when it held the act back inside the server's own
// call: nothing of the act reached the pane. A plain value; any thread.

#include <cstdint>

namespace tarnwick::core {

enum class HeldBack : std::uint8_t {
  AnotherServer,  // a tmux server other than the probed one answers on that socket
  PaneDead,       // the pane's program has exited
  Unjudged,       // that tmux could not evaluate the guard, so it holds every act back
};

}  // namespace tarnwick::core
