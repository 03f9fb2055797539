#pragma once
// How the core's answer to a command's request becomes the page's reply: no answer (the
// core's queue closed, or the reply was dropped) is the core-offline error; a yes/no
// answer is the boolean, and a refusal in its place the error converted; an answer that
// is success or a core error is null or the error converted, whatever value the success
// carries. Plain functions; any thread.

#include <memory>
#include <optional>

#include "core/actor/loop/store_port.hpp"
#include "core/model/core_error.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

shell::CommandReply boolean_reply(std::optional<bool> answer);
// The boolean, or the core's refusal converted.
shell::CommandReply boolean_reply(
    const std::optional<support::Result<bool, core::CoreError>>& answer);

// Null when the core answered at all; its answer's value is not passed on.
shell::CommandReply delivered_reply(bool answered);

// The data folder the run opened, which a command that hands a change to storage looks at
// before it answers; none without one (the core tells that case).
std::shared_ptr<const persistence::DomainDir> opened_data_folder(const shell::CommandInput& input);

// For a change the core holds and hands to storage as a job of `kind`: null, unless the run
// does not use its data folder, or `folder` was removed since (where the save will fail),
// when it is the storage error that says the change is not kept and why.
shell::CommandReply kept_reply(const std::optional<core::PortDispatch>& dispatch,
                               core::StoreJobKind kind,
                               const std::shared_ptr<const persistence::DomainDir>& folder);
// The same after a request the core may refuse; an answer without a job (nothing changed)
// is null.
shell::CommandReply kept_reply(
    const std::optional<support::Result<std::optional<core::PortDispatch>, core::CoreError>>&
        answer,
    core::StoreJobKind kind, const std::shared_ptr<const persistence::DomainDir>& folder);

template <typename T>
shell::CommandReply null_reply(const std::optional<support::Result<T, core::CoreError>>& answer) {
  if (!answer) return shell::CommandReply::error(shell::AppError::core_offline());
  if (!answer->has_value())
    return shell::CommandReply::error(shell::AppError::from_core(answer->error()));
  return shell::CommandReply::null();
}

}  // namespace tarnwick::commands
