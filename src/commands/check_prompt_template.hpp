#pragma once
// check_prompt_template: checks a prompt template as the user types it and shows what a
// Drop would type with it, once without a note and once with a sample note; a blank
// text checks the built-in template. Immediate: it works in memory only, touching
// neither files nor the core, and never fails.

#include <optional>
#include <string_view>

#include "src/shell/command_dispatcher.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::commands {

// {"issue", "builtIn", "variables", "withoutNote", "withNote"} for `source`.
support::Json check_prompt_template(std::optional<std::string_view> source);

void register_check_prompt_template(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
