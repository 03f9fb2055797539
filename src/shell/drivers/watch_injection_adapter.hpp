#pragma once
// The injection-adapter watchdog: says on standard error when a lane of one terminal
// adapter has stopped. It waits for the probe lane's thread to end and writes the probe
// line, then waits for the act lane's and writes the act line, so the probe line comes
// first whichever lane ends first. The lanes are not restarted and nothing is reported
// to the core: Drops that need a stopped lane fail by the core's own deadlines.
// Runs on a thread of its own, which owns the two lane threads and ends after the act
// line.

#include <thread>

#include "core/model/sessions/transport.hpp"
#include "src/shell/drivers/diagnostic_line.hpp"

namespace tarnwick::shell {

void watch_injection_adapter(core::Transport adapter, std::jthread probe, std::jthread act,
                             const LineWriter& write = write_diagnostic_line);

}  // namespace tarnwick::shell
