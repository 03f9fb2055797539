#pragma once
// What the first half of the setup gathers for the second: the data folder, the core's
// start-up input, which documents could not be read, the capture store, the diagnostic
// log's level switch and the telemetry queue's receiving end. Built and used on the main
// thread inside the setup hook.

#include <memory>
#include <optional>
#include <string_view>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/capture_store/capture_store.hpp"
#include "src/diagnostic_log/level_cell.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/store_context.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/startup_tasks.hpp"

namespace tarnwick::shell {

struct StartupState {
  std::shared_ptr<persistence::DomainDir> dir;   // none: no data folder this run
  std::optional<PreviousRunFacts> previous_run;  // none: no run marker without a data folder
  core::CoreBoot boot;
  persistence::UnreadableAtStart unreadable;
  std::shared_ptr<capture_store::CaptureStore> captures;  // none: captures unavailable
  std::shared_ptr<diagnostic_log::LevelCell> log_level;
  std::shared_ptr<core::TelemetryQueue> telemetry;  // none without a data folder
  core::ConsentWithdrawals telemetry_withdrawals;   // the counter the core's sink shares
};

// Tells the trace which step runs.
inline void enter_step(const SetupEnvironment& env, std::string_view step) {
  if (env.trace) env.trace(step);
}

// Steps 1 to 15: the accessory policy, the data folder, the documents, the diagnostic
// log, the run marker, the capture store, the start-up notices and the telemetry queue.
StartupState restore_state(platform::window_shell::AppHandle& app, const SetupEnvironment& env);

// Steps 20 to 37: the core's task, the adapters, the drivers, the start-up tasks, the
// capture session. Every thread goes to `tasks`.
void wire_adapters(platform::window_shell::AppHandle& app, const SetupEnvironment& env,
                   StartupState state, core::CoreParts parts, ProcessTasks& tasks);

}  // namespace tarnwick::shell
