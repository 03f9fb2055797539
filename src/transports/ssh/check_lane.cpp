/*
 * Runs a lane thread that starts one thread per host check request; that thread checks the host,
 * logs the outcome and reports it. The check threads borrow the reporter, directory, masters and
 * runner from the lane's closure. This holds because the task list is destroyed, and its threads
 * joined, before the closure goes away.
 */
#include "src/transports/ssh/check_lane.hpp"

#include <exception>
#include <list>

#include "src/transports/ssh/host_check.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::transports::ssh {
namespace {

struct CheckTask {
  // Declared before the thread so that it is destroyed after it: the thread is joined while the
  // flag it sets still exists.
  std::atomic<bool> done{false};
  std::jthread thread;
};

void answer(const core::RemoteCheckRequest& request, const CheckReporter& report,
            const std::optional<std::string>& cm_dir, const std::shared_ptr<SshMasters>& masters,
            const SshRunner& run) {
  // A check that fails unexpectedly counts as an unclassified failure.
  core::RemoteCheckOutcome result{core::RemoteFailureClass::Unclassified};
  try {
    result = check(request.alias, cm_dir, *masters, run);
  } catch (const std::exception&) {
  }
  ssh_log(check_log_line(request.alias, result));
  (void)report(request.token, request.alias, std::move(result));
}

}  // namespace

std::jthread spawn_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteCheckRequest>> requests, CheckReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters, SshRunner run) {
  return std::jthread([requests = std::move(requests), report = std::move(report),
                       cm_dir = std::move(cm_dir), masters = std::move(masters),
                       run = std::move(run)] {
    support::set_current_thread_name("tw-ssh-check");
    std::list<CheckTask> tasks;
    while (auto request = requests->receive()) {
      // The flag is set as a check's last step, so the join on removal is brief.
      tasks.remove_if([](const CheckTask& task) { return task.done.load(); });
      // A list keeps its elements in place, so the reference held by a running check survives
      // later additions and removals.
      auto& task = tasks.emplace_back();
      task.thread =
          std::jthread([&task, request = std::move(*request), &report, &cm_dir, &masters, &run] {
            answer(request, report, cm_dir, masters, run);
            task.done.store(true);
          });
    }
  });
}

}  // namespace tarnwick::transports::ssh
