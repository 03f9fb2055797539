#pragma once
// select_session_slot_target: the Drop goes to the session a numbered session shortcut
// holds, the one the page showed for it (see designate_remembered_target.hpp). A
// shortcut outside 1 to 9 is refused before the core is asked anything. Answers null or
// an AppError. Runs on a command thread and waits for the core; `clock` stamps the
// requests.

#include <cstdint>
#include <memory>

#include "core/model/registry/session_slots.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

// The slot of a shortcut the page sent, or the routing refusal naming the value.
support::Result<core::SlotNumber, shell::AppError> slot_number(std::uint8_t shortcut);

void register_select_session_slot_target(shell::CommandBodies& bodies,
                                         std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
