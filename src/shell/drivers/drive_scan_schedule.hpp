#pragma once
// The scan-schedule driver: the core owns no timers, so this thread ticks it whenever a
// scan falls due. It ticks, sleeps until the instant the core names (two seconds when it
// names none) and ticks again; the core decides which scans are due. It ends when the
// core cannot be reached or its stop is requested. One thread for the whole run.

#include <stop_token>

#include "core/actor/loop/core_handle.hpp"
#include "src/shell/drivers/driver_time.hpp"

namespace tarnwick::shell {

void drive_scan_schedule(std::stop_token stop, core::CoreHandle core, DriverTime time);

}  // namespace tarnwick::shell
