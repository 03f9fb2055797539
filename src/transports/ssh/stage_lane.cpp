/*
 * Receives staging requests on one lane thread and gives each its own worker, so a slow host does
 * not hold up the others. A worker runs the staging, logs the outcome and reports it to the core.
 * The workers share one set of equipment owned by the lane thread's closure. When the queue ends,
 * destroying the task list joins the remaining workers before that closure goes away.
 */
#include "src/transports/ssh/stage_lane.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <list>

#include "src/transports/ssh/ssh_log.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/os_random.hpp"

namespace tarnwick::transports::ssh {
namespace {

struct StageTask {
  std::atomic<bool> done{false};
  // Declared after the flag so that it is destroyed first: its join finishes before the flag the
  // worker writes to is gone.
  std::jthread thread;
};

struct StageEquipment {
  StageReporter report;
  ImageReader read;
  std::optional<std::string> cm_dir;
  std::shared_ptr<SshMasters> masters;
  std::shared_ptr<StagingIndex> index;
  SshInputRunner run;
  std::shared_ptr<const support::ClockPort> clock;
};

void answer(const core::RemoteStageRequest& request, const StageEquipment& with) {
  // Stays empty when there is no index, which tells stage_bundle that no folder is to be recorded.
  StagingRecorder recorder;
  if (with.index) {
    recorder = [index = with.index](std::string_view alias, std::string_view dir) {
      auto now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
      index->record(alias, dir, now);
    };
  }
  // A staging that fails unexpectedly counts as an unclassified transport failure that
  // may have left its folder behind.
  StageResult result{StageResult::Failed{std::nullopt,
                                         {core::RemoteFailureClass::Unclassified},
                                         std::nullopt,
                                         FolderState::MayRemain}};
  // An exception leaves the prepared failure in place, so the request still gets its log line and
  // report instead of the exception ending the program from a worker thread.
  try {
    result = stage_bundle(request.alias, request.captures, with.read, request.request_file,
                          with.cm_dir, *with.masters, support::os_random, recorder, with.run);
  } catch (const std::exception&) {
  }
  ssh_log(stage_log_line(request.alias, result));
  // A core that is gone drops the report.
  (void)with.report(request.token, result.to_core(), with.clock->now(), request.alias);
}

}  // namespace

StageReporter report_to_core(core::CoreHandle core) {
  return [core = std::move(core)](core::RemoteStageToken token, core::RemoteStageOutcome outcome,
                                  std::string at, std::string alias) {
    return core.report_remote_stage_at(token, std::move(alias), std::move(outcome), std::move(at));
  };
}

std::jthread spawn_stage_adapter(
    std::shared_ptr<support::BoundedQueue<core::RemoteStageRequest>> requests, StageReporter report,
    ImageReader read, std::optional<std::string> cm_dir, std::shared_ptr<SshMasters> masters,
    std::shared_ptr<StagingIndex> index, SshInputRunner run,
    std::shared_ptr<const support::ClockPort> clock) {
  StageEquipment equipment{std::move(report),  std::move(read),  std::move(cm_dir),
                           std::move(masters), std::move(index), std::move(run),
                           std::move(clock)};
  return std::jthread([requests = std::move(requests), with = std::move(equipment)] {
    support::set_current_thread_name("tw-ssh-stage");
    // A list keeps its elements at fixed addresses, which the workers' references to their tasks
    // rely on while others are added and removed.
    std::list<StageTask> tasks;
    while (auto request = requests->receive()) {
      // Finished workers are cleared out when the next request arrives. Removal joins the thread,
      // which is brief because setting the flag is its last step.
      tasks.remove_if([](const StageTask& task) { return task.done.load(); });
      auto& task = tasks.emplace_back();
      task.thread = std::jthread([&task, request = std::move(*request), &with] {
        answer(request, with);
        task.done.store(true);
      });
    }
  });
}

}  // namespace tarnwick::transports::ssh
