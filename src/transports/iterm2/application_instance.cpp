/*
 * Turns a pane's pid into the identity of the iTerm2 application it belongs to. The process table
 * is refreshed before the search, so the walk up the parents and the fallback scan both read fresh
 * records. The start time is then read for the pid that was found, and a miss in either step gives
 * no instance.
 */
#include "src/transports/iterm2/application_instance.hpp"

#include "src/transports/lane/process_reads.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

// Bounds the walk, which would otherwise never end if parent links formed a loop. The pane's own
// process is step 0, so at most 65 processes are looked at.
constexpr int kStepsUp = 64;

std::optional<std::uint32_t> application_pid(std::optional<std::uint32_t> pane_pid,
                                             const platform::ProcessInfo& processes) {
  if (pane_pid) {
    std::uint32_t pid = *pane_pid;
    for (int step = 0; step <= kStepsUp; ++step) {
      auto process = processes.process(pid);
      // A broken chain does not end the search: leaving the loop goes on to the scan of the whole
      // table.
      if (!process) break;
      if (is_iterm2_process(*process)) return pid;
      // A process that is its own parent would be visited again until the steps ran out.
      if (!process->parent || *process->parent == pid) break;
      pid = *process->parent;
    }
  }
  // By pid, smallest first; only the user's own: another account's iTerm2 is not the one
  // the user's panes live in.
  for (const auto& process : processes.processes()) {
    if (is_iterm2_process(process) && platform::runs_as_this_user(process)) return process.pid;
  }
  return std::nullopt;
}

}  // namespace

bool is_iterm2_process(const platform::ProcessRecord& process) {
  const std::string executable = process.executable.value_or("");
  // This test must come first: a helper whose path lies inside iTerm.app would also match the
  // tests below.
  if (executable.find("Helper") != std::string::npos) return false;
  return executable.find("iTerm.app") != std::string::npos ||
         executable.find("com.googlecode.iterm2") != std::string::npos ||
         process.name == "iTerm2" || process.name.find("iTerm.app") != std::string::npos;
}

std::optional<core::ServerInstanceId> find_application_instance(
    std::optional<std::uint32_t> pane_pid, platform::ProcessInfo& processes) {
  processes.refresh_all();
  auto pid = application_pid(pane_pid, processes);
  if (!pid) return std::nullopt;
  auto start = lane::process_start_epoch_secs(processes, *pid);
  if (!start) return std::nullopt;
  return core::ServerInstanceId{*pid, *start};
}

}  // namespace tarnwick::transports::iterm2
