/*
 * Validates the requested backup path against the application's data folder and then shows the
 * file. Each step can end the action early with a RevealError, which the local refuse helper turns
 * into a text reply; null means the file was shown or its folder was opened.
 */
#include "src/commands/reveal_backup_in_finder.hpp"

#include <string>

#include "src/commands/reveal.hpp"

namespace tarnwick::commands {

void register_reveal_backup_in_finder(shell::CommandBodies& bodies) {
  bodies.add(
      "reveal_backup_in_finder", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string path, input.args.required<std::string>("path"));
        return [&app = input.app, path = std::move(path)] {
          auto refuse = [](const reveal::RevealError& error) {
            return shell::CommandReply::text(reveal::reveal_error_text(error));
          };
          const auto data_dir = app.app_data_dir();
          if (!data_dir) return refuse({reveal::RevealError::Kind::NoDataFolder, {}});
          auto canonical = reveal::validate_backup_path(path, *data_dir);
          if (!canonical) return refuse(canonical.error());
          // Takes the canonical path and not the requested one, so the checks above apply to what
          // is shown.
          if (auto shown = reveal::reveal_validated_path(app, *canonical); !shown) {
            return refuse(shown.error());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
