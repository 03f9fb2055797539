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

shell::CommandReply kept_reply(const std::optional<core::PortDispatch>& dispatch) {
  if (!dispatch) return shell::CommandReply::error(shell::AppError::core_offline());
  std::optional<core::CoreError> refusal = core::not_kept_refusal(*dispatch);
  if (!refusal) return shell::CommandReply::null();
  return shell::CommandReply::error(shell::AppError{shell::AppErrorCategory::Storage,
                                                    std::move(refusal->message),
                                                    std::move(refusal->user_action)});
}

shell::CommandReply kept_reply(
    const std::optional<support::Result<std::optional<core::PortDispatch>, core::CoreError>>&
        answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value()) {
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  }
  if (!answer->value()) return shell::CommandReply::null();
  return kept_reply(answer->value());
}

}  // namespace tarnwick::commands
