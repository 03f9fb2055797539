/*
 * Looks up the application's paths and shortens the log folder against the home folder, answering
 * an empty text when there are no paths. The command wraps that text as a plain value and has no
 * error branch.
 */
#include "src/commands/get_diagnostic_log_location.hpp"

#include "src/diagnostic_log/app_paths.hpp"

namespace tarnwick::commands {

std::string get_diagnostic_log_location(const platform::window_shell::AppHandle& app) {
  const auto paths = diagnostic_log::app_paths(app);
  if (!paths) return {};
  return diagnostic_log::home_relative(paths->log_dir, paths->home);
}

void register_get_diagnostic_log_location(shell::CommandBodies& bodies) {
  bodies.add(
      "get_diagnostic_log_location", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // Holds a reference, not a copy, so the application handle must outlive the action.
        return [&app = input.app] {
          return shell::CommandReply::value(get_diagnostic_log_location(app));
        };
      });
}

}  // namespace tarnwick::commands
