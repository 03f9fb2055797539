#pragma once
// How the core's answer to a command's request becomes the page's reply: no answer (the
// core's queue closed, or the reply was dropped) is the core-offline error; a yes/no
// answer is the boolean, and a refusal in its place the error converted; an answer that
// is success or a core error is null or the error converted, whatever value the success
// carries. Plain functions; any thread.

#include <optional>

#include "core/actor/loop/store_port.hpp"
#include "core/model/core_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer);
// The boolean, or the core's refusal converted.
shell::CommandReply boolean_reply(
    const std::optional<support::Result<bool, core::CoreError>>& answer);

// Null when the core answered at all; its answer's value is not passed on.
shell::CommandReply delivered_reply(bool answered);

// For a change the core holds and hands to storage: null, unless the run does not use
// its data folder, when it is the storage error that says the change is not kept and why,
// in the words of the health entry the core raised for it.
shell::CommandReply kept_reply(const std::optional<core::PortDispatch>& dispatch);
// The same after a request the core may refuse; an answer without a job (nothing changed)
// is null.
shell::CommandReply kept_reply(
    const std::optional<support::Result<std::optional<core::PortDispatch>, core::CoreError>>&
        answer);

template <typename T>
shell::CommandReply null_reply(const std::optional<support::Result<T, core::CoreError>>& answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value())
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  return shell::CommandReply::null();
}

}  // namespace tarnwick::commands
