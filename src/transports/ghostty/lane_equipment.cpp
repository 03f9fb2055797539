/*
 * Sets the members that come from the caller or the system; the osascript path, the terminal
 * process listing and the act budget keep the defaults given in LaneEquipment.
 */
#include "src/transports/ghostty/lane_equipment.hpp"

#include "src/permissions/mac_tcc_backend.hpp"

namespace tarnwick::transports::ghostty {

LaneEquipment system_lane_equipment(
    std::shared_ptr<const support::ClockPort> clock,
    std::shared_ptr<const platform::RunningApplications> applications) {
  LaneEquipment with;
  with.clock = std::move(clock);
  with.runner = exec::system_command_runner();
  with.backend = permissions::terminal_tcc::MacTccBackend::linux_defaults();
  with.native = native_probe::system_equipment(std::move(applications));
  return with;
}

}  // namespace tarnwick::transports::ghostty
