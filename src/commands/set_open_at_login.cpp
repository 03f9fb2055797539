/*
 * Reads `enabled` on arrival and returns an action that changes the login item on the main thread.
 * The result is nested: the outer level says whether the main thread answered, the inner one
 * whether the change succeeded.
 */
#include "src/commands/set_open_at_login.hpp"

#include "src/commands/on_main_thread.hpp"
#include "src/shell/login_item.hpp"

namespace tarnwick::commands {

void register_set_open_at_login(shell::CommandBodies& bodies) {
  bodies.add(
      "set_open_at_login", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(bool enabled, input.args.required<bool>("enabled"));
        return [&app = input.app, enabled] {
          auto changed = reveal::on_main_thread(app, [enabled] {
            return shell::login_item::change(shell::AutostartEntry::for_process(), enabled);
          });
          // There is no inner error to pass on here, so the general refusal stands in. This test
          // must come first, because the next line dereferences `changed`.
          if (!changed) return shell::CommandReply::error(shell::login_item::change_refused());
          if (!*changed) return shell::CommandReply::error(std::move(*changed).error());
          return shell::CommandReply::value(shell::to_json(**changed));
        };
      });
}

}  // namespace tarnwick::commands
