#include "src/shell/exit_handling.hpp"

#include "src/persistence/run_marker.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shell {

void on_run_event(platform::window_shell::AppHandle& app,
                  const platform::window_shell::RunEvent& event) {
  if (event.kind != platform::window_shell::RunEvent::Kind::Exit) return;
  persistence::marker::end_run_for_app(app);
  support::diag("RunEvent::Exit");
}

}  // namespace tarnwick::shell
