#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  return shell::CommandReply::value(*answer);
}

shell::CommandReply selection_reply(
    const std::optional<support::Result<void, core::CoreError>>& answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value())
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  return shell::CommandReply::null();
}

}  // namespace tarnwick::commands
