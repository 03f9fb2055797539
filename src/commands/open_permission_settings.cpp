/*
 * Works in two stages: the argument is read while the action is being built, and the returned
 * action then opens the pane for it.
 */
#include "src/commands/open_permission_settings.hpp"

#include "core/model/permissions/permission_requirement.hpp"
#include "src/permissions/permission_settings.hpp"

namespace tarnwick::commands {

void register_open_permission_settings(shell::CommandBodies& bodies) {
  bodies.add(
      "open_permission_settings", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // A failed read returns its error here, so no action exists to run.
        TW_ASSIGN_OR_RETURN(
            core::PermissionRequirement requirement,
            input.args.required_with("requirement", core::read_permission_requirement));
        return [&app = input.app, requirement] {
          return shell::CommandReply::value(
              permissions::settings::open_permission_settings(app, requirement));
        };
      });
}

}  // namespace tarnwick::commands
