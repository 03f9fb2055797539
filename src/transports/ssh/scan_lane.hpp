#pragma once
// The scan lane: answers the core's remote scan requests one at a time. All hosts of a
// request are scanned at once and reported together, in the request's order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::transports::ssh {

using HostScans = std::vector<std::pair<std::string, core::RemoteScanOutcome>>;

// Hands one scan report to the core (the core actor's report_remote_scan): the token,
// the outcome of every host and the time of the report; waits for room and returns
// false when the core is gone.
using ScanReporter = std::function<bool(std::uint64_t token, HostScans hosts, std::string at)>;

// Scans every alias of the request at once and logs each host's line in alias order.
HostScans scan_hosts(const std::vector<std::string>& aliases,
                     const std::optional<std::string>& cm_dir,
                     const std::shared_ptr<SshMasters>& masters, const SshRunner& run);

// Starts the lane. It ends once `requests` is closed and empty; join the thread to wait
// for that.
std::jthread spawn_scan_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteScanRequest>> requests, ScanReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters, SshRunner run,
    std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::ssh
