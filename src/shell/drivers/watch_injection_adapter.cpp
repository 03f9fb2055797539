/*
 * Blocks on two lane threads in turn and writes one line as each wait ends.
 */
#include "src/shell/drivers/watch_injection_adapter.hpp"

#include <fmt/format.h>

namespace tarnwick::shell {

void watch_injection_adapter(core::Transport adapter, std::jthread probe, std::jthread act,
                             const LineWriter& write) {
  const std::string_view name = core::display_name(adapter);
  // Joining a thread that is not joinable throws, so an empty handle skips the wait and its line
  // is written at once.
  if (probe.joinable()) probe.join();
  write(fmt::format(
      "tarnwick: the {} probe adapter has stopped; drop validation will fail on its deadline "
      "from here",
      name));
  if (act.joinable()) act.join();
  write(
      fmt::format("tarnwick: the {} act adapter has stopped; pasting is unavailable in this "
                  "process",
                  name));
}

}  // namespace tarnwick::shell
