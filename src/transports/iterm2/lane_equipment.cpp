/*
 * Fills the equipment for real use with the system runner, the given clock and a factory that
 * makes a new process reader at each call, while the osascript path and the terminal listing keep
 * their defaults.
 */
#include "src/transports/iterm2/lane_equipment.hpp"

#include "platform/linux_process_info.hpp"

namespace tarnwick::transports::iterm2 {

LaneEquipment system_lane_equipment(std::shared_ptr<const support::ClockPort> clock) {
  LaneEquipment with;
  with.runner = exec::system_command_runner();
  with.clock = std::move(clock);
  with.processes = [] { return std::make_unique<platform::LinuxProcessInfo>(); };
  return with;
}

}  // namespace tarnwick::transports::iterm2
