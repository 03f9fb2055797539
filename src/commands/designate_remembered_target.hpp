#pragma once
// A Drop's target designated through a remembered target: the last successful target,
// or the session a numbered session shortcut (⌘1 to ⌘9) holds. The page names the
// session it showed for it; the designation goes ahead only when the remembered target
// resolves valid to exactly that key, generation included, and is then prepared and
// handed to the core like a chosen row. Runs on a command thread and waits for the core.

#include <optional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/commands/prepare_designation.hpp"
#include "src/shell/app_error.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::commands {

// The key of the last successful target, or its unavailable refusal: absent, not valid,
// no expected key, or another key.
support::Result<core::SessionKey, shell::AppError> last_target_key(
    const core::AppSnapshot& snapshot, const std::optional<core::SessionKey>& expected_key);

// The key slot `slot` holds, or its unavailable refusal on the same grounds.
support::Result<core::SessionKey, shell::AppError> session_slot_key(
    const core::AppSnapshot& snapshot, core::SlotNumber slot,
    const std::optional<core::SessionKey>& expected_key);

// What the page sent for a remembered target.
struct RememberedChoice {
  std::string expected_drop_id;
  std::optional<core::SessionKey> expected_key;
  std::optional<std::string> note;
  std::optional<core::PromptTemplateId> template_id;
  std::optional<core::SlotNumber> slot;  // none: the last successful target
};

support::Result<void, shell::AppError> designate_remembered_target(
    platform::window_shell::AppHandle& app, const core::CoreHandle& core,
    const support::ClockPort& clock, const RememberedChoice& choice);

}  // namespace tarnwick::commands
