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

std::shared_ptr<const persistence::DomainDir> opened_data_folder(const shell::CommandInput& input) {
  const auto* folder = input.app.try_state<std::shared_ptr<persistence::DomainDir>>();
  return folder == nullptr ? nullptr : *folder;
}

shell::CommandReply kept_reply(const std::optional<core::PortDispatch>& dispatch,
                               core::StoreJobKind kind,
                               const std::shared_ptr<const persistence::DomainDir>& folder) {
  if (!dispatch) return shell::CommandReply::error(shell::AppError::core_offline());
  std::optional<core::NotKept> not_kept;
  if (const auto* closed = std::get_if<core::PortDispatch::QueueClosed>(&dispatch->value)) {
    not_kept = closed->not_kept;
  } else if (dispatch->queued() && folder && folder->removed()) {
    // The save handed over will fail, and say so: the change is not kept, told now.
    not_kept = core::not_kept_without_data_folder(kind, core::removed_data_folder_refusal());
  }
  if (!not_kept) return shell::CommandReply::null();
  return shell::CommandReply::error(shell::AppError{shell::AppErrorCategory::Storage,
                                                    std::move(not_kept->message),
                                                    std::move(not_kept->user_action)});
}

shell::CommandReply kept_reply(
    const std::optional<support::Result<std::optional<core::PortDispatch>, core::CoreError>>&
        answer,
    core::StoreJobKind kind, const std::shared_ptr<const persistence::DomainDir>& folder) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value()) {
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  }
  if (!answer->value()) return shell::CommandReply::null();
  return kept_reply(answer->value(), kind, folder);
}

}  // namespace tarnwick::commands
