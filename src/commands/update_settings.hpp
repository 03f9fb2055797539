#pragma once
// update_settings: saves the settings keys the settings page changed. `settings` is read
// like "settings.json" (every key optional); only the keys named in `changedKeys` are
// taken from it, and the core never takes the SSH hosts, the prompt library, the capture
// retention or the first-use notices from a page. The core saves and publishes even when
// nothing changed. Answers null or core_offline. Runs on a command thread and waits for
// the core; `clock` stamps the request, the time a newly active transport is scanned.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_update_settings(shell::CommandBodies& bodies,
                              std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
