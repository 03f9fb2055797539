/*
 * Receives sweep requests on one lane thread and gives each a worker thread, which sweeps, logs
 * the outcome and reports it. The equipment moves into the lane's closure and the workers share it
 * by reference, so its runner, masters and index can be in use by several threads at once. Leaving
 * the receive loop joins the workers that still run, before the closure goes.
 */
#include "src/transports/ssh/sweep_lane.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <list>

#include "src/transports/ssh/remote_sweep.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::transports::ssh {
namespace {

// Members are destroyed in reverse order, so the thread is joined before the flag it writes goes
// away. Keep done declared first.
struct SweepTask {
  std::atomic<bool> done{false};
  std::jthread thread;
};

struct SweepEquipment {
  SweepReporter report;
  std::optional<std::string> cm_dir;
  std::shared_ptr<SshMasters> masters;
  std::shared_ptr<StagingIndex> index;
  SshInputRunner run;
  std::shared_ptr<const support::ClockPort> clock;
};

void answer(const core::RemoteSweepRequest& request, const SweepEquipment& with) {
  // A sweep that fails unexpectedly counts as an unclassified transport failure.
  SweepOutcome outcome{core::RemoteStageFailure{core::RemoteFailureClass::Unclassified}};
  // An exception leaves the preset failure in place, and the log line and report below still
  // follow, so the request does not go unanswered.
  try {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    outcome = sweep(request.alias, request.retention_days, with.index.get(), with.cm_dir,
                    *with.masters, now, with.run);
  } catch (const std::exception&) {
  }
  ssh_log(sweep_log_line(request.alias, outcome));
  // A core that is gone drops the report.
  (void)with.report(request.token, with.clock->now(), request.alias, outcome.to_core());
}

}  // namespace

std::jthread spawn_sweep_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteSweepRequest>> requests, SweepReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters,
    std::shared_ptr<StagingIndex> index, SshInputRunner run,
    std::shared_ptr<const support::ClockPort> clock) {
  SweepEquipment equipment{std::move(report), std::move(cm_dir), std::move(masters),
                           std::move(index),  std::move(run),    std::move(clock)};
  return std::jthread([requests = std::move(requests), with = std::move(equipment)] {
    support::set_current_thread_name("tw-ssh-sweep");
    // A list keeps its elements in place while others come and go, which the workers need because
    // they hold a reference to their own task.
    std::list<SweepTask> tasks;
    while (auto request = requests->receive()) {
      // Removing a task joins its thread. The flag is set as the worker's last step, so this join
      // hardly delays the next request.
      tasks.remove_if([](const SweepTask& task) { return task.done.load(); });
      auto& task = tasks.emplace_back();
      task.thread = std::jthread([&task, request = std::move(*request), &with] {
        answer(request, with);
        task.done.store(true);
      });
    }
  });
}

}  // namespace tarnwick::transports::ssh
