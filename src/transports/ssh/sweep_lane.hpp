#pragma once
// The sweep lane: answers the core's sweep requests, each on a thread of its own, so
// that sweeps of several requests run at the same time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::transports::ssh {

// Hands one sweep report to the core (the core actor's report_remote_sweep): the token,
// the time of the report, the alias and the outcome; waits for room and returns false
// when the core is gone.
using SweepReporter = std::function<bool(std::uint64_t token, std::string at, std::string alias,
                                         core::RemoteSweepOutcome outcome)>;

// Starts the lane. It ends once `requests` is closed and empty and every sweep it
// started has reported; join the thread to wait for that. Without an index nothing is
// named to the sweeps and they rely on the host's age rule alone.
std::jthread spawn_sweep_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteSweepRequest>> requests, SweepReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters,
    std::shared_ptr<StagingIndex> index, SshInputRunner run,
    std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::ssh
