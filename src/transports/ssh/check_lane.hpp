#pragma once
// The check lane: answers the core's host check requests, each on a thread of its own,
// so that checks of different hosts, and repeated checks of one host, run side by side.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::transports::ssh {

// Hands one check report to the core (the core actor's report_remote_check), waiting
// for room; false when the core is gone.
using CheckReporter =
    std::function<bool(std::uint64_t token, std::string alias, core::RemoteCheckOutcome outcome)>;

// Starts the lane. It ends once `requests` is closed and empty and every check it
// started has reported; join the thread to wait for that.
std::jthread spawn_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteCheckRequest>> requests, CheckReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters, SshRunner run);

}  // namespace tarnwick::transports::ssh
