#include "src/commands/core_reply.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  return shell::CommandReply::value(*answer);
}

shell::CommandReply delivered_reply(bool answered) {
  if (!answered) return shell::CommandReply::error(shell::AppError::core_offline());
  return shell::CommandReply::null();
}

}  // namespace tarnwick::commands
