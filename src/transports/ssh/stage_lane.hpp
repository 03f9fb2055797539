#pragma once
// The staging lane: answers the core's staging requests, each on a thread of its own,
// so that stagings of several requests run at the same time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "src/transports/ssh/remote_stage.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/staging_index.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::transports::ssh {

// Hands one staging report to the core (the core actor's report_remote_stage_at): the
// token, the outcome, the time of the report and the alias; waits for room and returns
// false when the core is gone.
using StageReporter =
    std::function<bool(core::RemoteStageToken token, core::RemoteStageOutcome outcome,
                       std::string at, std::string alias)>;

// The reporter that hands each report to the core through `core`
// (`CoreHandle::report_remote_stage_at`).
StageReporter report_to_core(core::CoreHandle core);

// Starts the lane. It ends once `requests` is closed and empty and every staging it
// started has reported; join the thread to wait for that. Images come through `read`
// (the capture store's preview read); without an index no folder is recorded.
std::jthread spawn_stage_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteStageRequest>> requests, StageReporter report,
    ImageReader read, std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters,
    std::shared_ptr<StagingIndex> index, SshInputRunner run,
    std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::transports::ssh
