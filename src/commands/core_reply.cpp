#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  return shell::CommandReply::value(*answer);
}

shell::CommandReply boolean_reply(
    const std::optional<support::Result<bool, core::CoreError>>& answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value())
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  return shell::CommandReply::value(answer->value());
}

shell::CommandReply delivered_reply(bool answered) {
  if (!answered) return shell::CommandReply::error(shell::AppError::core_offline());
  return shell::CommandReply::null();
}

}  // namespace tarnwick::commands
