/*
 * Serves scan requests from a queue on its own thread. Each request fans out into one blocking job
 * per alias, the results are gathered in alias order, and the whole list goes to the reporter with
 * the clock's time before the next request is taken.
 */
#include "src/transports/ssh/scan_lane.hpp"

#include <list>

#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/ssh/remote_scan.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::transports::ssh {

HostScans scan_hosts(const std::vector<std::string>& aliases,
                     const std::optional<std::string>& cm_dir,
                     const std::shared_ptr<SshMasters>& masters, const SshRunner& run) {
  // A list keeps each job at its address while more are added and never has to move one.
  std::list<lane::BlockingJob<core::RemoteScanOutcome>> jobs;
  for (const auto& alias : aliases) {
    // The jobs borrow the alias and the parameters by reference; the loop below waits for each job
    // before those go out of scope.
    jobs.emplace_back(
        [&alias, &cm_dir, &masters, &run] { return scan(alias, cm_dir, *masters, run); });
  }
  HostScans hosts;
  auto job = jobs.begin();
  for (const auto& alias : aliases) {
    // Waiting in alias order means a slow first host delays the log lines of later hosts, but not
    // their scans.
    auto answer = (job++)->wait();
    // A scan that fails unexpectedly counts as an unclassified failure.
    core::RemoteScanOutcome outcome =
        answer ? std::move(*answer)
               : core::RemoteScanOutcome{core::RemoteFailureClass::Unclassified};
    ssh_log(scan_log_line(alias, outcome));
    hosts.emplace_back(alias, std::move(outcome));
  }
  return hosts;
}

std::jthread spawn_scan_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteScanRequest>> requests, ScanReporter report,
    std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters, SshRunner run,
    std::shared_ptr<const support::ClockPort> clock) {
  // The thread owns all it uses, so the caller's copies may go. It takes no stop token: destroying
  // the jthread still waits until the queue is closed and drained.
  return std::jthread([requests = std::move(requests), report = std::move(report),
                       cm_dir = std::move(cm_dir), masters = std::move(masters),
                       run = std::move(run), clock = std::move(clock)] {
    support::set_current_thread_name("tw-ssh-scan");
    while (auto request = requests->receive()) {
      HostScans hosts = scan_hosts(request->aliases, cm_dir, masters, run);
      // A core that is gone drops the report; the lane still serves its queue.
      (void)report(request->token, std::move(hosts), clock->now());
    }
  });
}

}  // namespace tarnwick::transports::ssh
