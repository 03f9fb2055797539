#pragma once
// One Terminal.app scan, the scan lane's blocking job: without leave to send Apple
// events it reports the "apple-terminal" outcome as not permitted and runs nothing;
// otherwise it runs the scan program through osascript within the request's budget and
// reads the tabs it prints. A time-out or failure of that one run is the one
// "apple-terminal" outcome (labelled "Terminal.app"); a missing osascript is the mark
// of a missing scan program.
//
// Threading: blocking; runs on the job's thread. The runner may be shared.

#include <chrono>
#include <functional>
#include <memory>

#include "core/model/sessions/scan_result.hpp"
#include "platform/process_info.hpp"
#include "src/exec/bounded.hpp"
#include "src/exec/command_runner.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::apple_terminal {

// The runner of both Terminal.app lanes in the application.
exec::CommandRunner production_run();

// A fresh reader of the process table, for the search of the running Terminal.app.
using ProcessReader = std::function<std::unique_ptr<platform::ProcessInfo>()>;

core::ScanResult interpret(const exec::Bounded& run, core::ScanEpoch epoch,
                           const support::ClockPort& clock, const ProcessReader& processes);

core::ScanResult scan_once(core::ScanEpoch epoch, std::chrono::nanoseconds budget, bool permitted,
                           const exec::CommandRunner& runner, const support::ClockPort& clock,
                           const ProcessReader& processes);

}  // namespace tarnwick::transports::apple_terminal
