#include "src/commands/open_login_items_settings.hpp"

#include "src/shell/login_item.hpp"

namespace tarnwick::commands {

void register_open_login_items_settings(shell::CommandBodies& bodies) {
  bodies.add(
      "open_login_items_settings", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        return [&app = input.app] {
          // Opening a folder is safe from any thread, and it waits for its opener: kept
          // off the main thread, which must not stall for it.
          if (!shell::login_item::open_login_items_settings(app,
                                                            shell::AutostartEntry::for_process())) {
            return shell::CommandReply::error(shell::login_item::change_refused());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
