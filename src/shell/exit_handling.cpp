/*
 * Acts on the exit event by looking up what the application handle manages and ending each part in
 * turn. A capture session or a set of SSH masters that was never managed is passed over. The ssh
 * runner is a parameter, so the same steps run with the real command or with a test's substitute.
 */
#include "src/shell/exit_handling.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include "src/capture/capture_session.hpp"
#include "src/diagnostic_log/diagnostic_log.hpp"
#include "src/persistence/run_marker.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell {
namespace {

void stop_capture(const capture::CaptureSession& session) {
  if (auto held = session.in_flight->held_for()) {
    support::diag("quitting while a capture had been in progress for " +
                  std::to_string(whole_seconds(*held)) + " s");
  }
  session.in_flight->kill_on_exit();
  // The error code overload reports a folder that cannot be removed instead of throwing, so the
  // later exit steps still run.
  std::error_code ignored;
  std::filesystem::remove_all(session.staging.folder(), ignored);
}

}  // namespace

long long whole_seconds(std::chrono::steady_clock::duration held) {
  // The cast drops the fraction toward zero, which is rounding down as long as the duration is not
  // negative.
  return std::chrono::duration_cast<std::chrono::seconds>(held).count();
}

void on_run_event(platform::window_shell::AppHandle& app,
                  const platform::window_shell::RunEvent& event) {
  on_run_event_with(app, event, transports::ssh::run_ssh);
}

void on_run_event_with(platform::window_shell::AppHandle& app,
                       const platform::window_shell::RunEvent& event,
                       const transports::ssh::MasterExitRunner& run_ssh) {
  if (event.kind != platform::window_shell::RunEvent::Kind::Exit) return;
  persistence::marker::end_run_for_app(app);
  support::diag("RunEvent::Exit");
  if (const auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>()) {
    stop_capture(**session);
  }
  shortcuts::release_all_on_exit(app);
  if (const auto* masters = app.try_state<std::shared_ptr<transports::ssh::SshMasters>>()) {
    (*masters)->teardown(run_ssh);
  }
  diagnostic_log::finish_on_exit(app);
}

}  // namespace tarnwick::shell
