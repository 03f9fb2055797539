/*
 * Reads the login item's status for this process by handing the read to the main thread and
 * waiting for its answer.
 */
#include "src/commands/get_open_at_login.hpp"

#include "src/commands/on_main_thread.hpp"
#include "src/shell/login_item.hpp"

namespace tarnwick::commands {

void register_get_open_at_login(shell::CommandBodies& bodies) {
  bodies.add(
      "get_open_at_login", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        return [&app = input.app] {
          auto status = reveal::on_main_thread(app, [] {
            return shell::login_item::read_status(shell::AutostartEntry::for_process());
          });
          // An empty status means the main thread gave no answer; NotFound stands in for it, so
          // the page gets a value either way.
          return shell::CommandReply::value(
              shell::to_json(status.value_or(shell::LoginItemStatus::NotFound)));
        };
      });
}

}  // namespace tarnwick::commands
