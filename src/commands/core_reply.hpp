#pragma once
// How the core's answer to a command's request becomes the page's reply: no answer (the
// core's queue closed, or the reply was dropped) is the core-offline error; a yes/no
// answer is the boolean; a target choice is null or the core's refusal converted. Plain
// functions; any thread.

#include <optional>

#include "core/model/core_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer);

shell::CommandReply selection_reply(
    const std::optional<support::Result<void, core::CoreError>>& answer);

}  // namespace tarnwick::commands
