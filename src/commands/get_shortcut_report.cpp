/*
 * Builds the shortcut report from two readings: the hot keys macOS reserves and the application's
 * own shortcut registry. The reserved state is read first and kept, because it serves both the
 * report with a registry and the one without.
 */
#include "src/commands/get_shortcut_report.hpp"

#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/shortcuts/read_reserved_state.hpp"

namespace tarnwick::commands {

ShortcutReport get_shortcut_report(platform::window_shell::AppHandle& app) {
  const auto* managed = app.try_state<shortcuts::ReservedStateSource>();
  // The registry's lock is not held while plutil runs.
  const shortcuts::ReservedState reserved =
      shortcuts::read_reserved_state(managed ? *managed : shortcuts::ReservedStateSource{});
  auto report = shortcuts::read_registry(app, [&](const shortcuts::ShortcutRegistry& registry) {
    return build_report(reserved, &registry);
  });
  if (report) return std::move(*report);
  // No registry could be read, so the report is built from the reserved state alone, without
  // running plutil a second time.
  return build_report(reserved, nullptr);
}

void register_get_shortcut_report(shell::CommandBodies& bodies) {
  bodies.add(
      "get_shortcut_report", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        return [&app = input.app] {
          return shell::CommandReply::value(to_json(get_shortcut_report(app)));
        };
      });
}

}  // namespace tarnwick::commands
