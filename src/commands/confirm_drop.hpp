#pragma once
// confirm_drop: accepts the confirmation pause the page showed. Before the core is
// asked, every image of that Drop must still resolve through the capture store: the
// first that does not is reported to the core, which parks the Drop as failed, and the
// answer is the core's answer to that report. Without a capture session in this run the
// check is skipped. Runs on a command thread and waits for the core; `clock` stamps the
// requests.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_confirm_drop(shell::CommandBodies& bodies,
                           std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
