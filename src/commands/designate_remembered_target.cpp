#include "src/commands/designate_remembered_target.hpp"

namespace tarnwick::commands {
namespace {

bool resolves_to(const core::TargetResolution& resolution,
                 const std::optional<core::SessionKey>& expected_key) {
  return resolution.status == core::TargetResolution::Status::Valid && resolution.key &&
         expected_key && *resolution.key == *expected_key;
}

}  // namespace

support::Result<core::SessionKey, shell::AppError> last_target_key(
    const core::AppSnapshot& snapshot, const std::optional<core::SessionKey>& expected_key) {
  const auto& last = snapshot.last_successful_target;
  if (!last || !resolves_to(last->resolution, expected_key)) {
    return support::unexpected(shell::AppError::from_core(core::last_target_unavailable()));
  }
  return *last->resolution.key;
}

support::Result<core::SessionKey, shell::AppError> session_slot_key(
    const core::AppSnapshot& snapshot, core::SlotNumber slot,
    const std::optional<core::SessionKey>& expected_key) {
  for (const auto& held : snapshot.session_slots) {
    if (held.slot == slot && resolves_to(held.resolution, expected_key)) {
      return *held.resolution.key;
    }
  }
  return support::unexpected(shell::AppError::from_core(core::session_slot_unavailable(slot)));
}

support::Result<void, shell::AppError> designate_remembered_target(
    platform::window_shell::AppHandle& app, const core::CoreHandle& core,
    const support::ClockPort& clock, const RememberedChoice& choice) {
  const auto snapshot = core.snapshot();
  if (!snapshot) return support::unexpected(shell::AppError::core_offline());
  TW_ASSIGN_OR_RETURN(core::SessionKey key,
                      choice.slot ? session_slot_key(*snapshot, *choice.slot, choice.expected_key)
                                  : last_target_key(*snapshot, choice.expected_key));
  TW_ASSIGN_OR_RETURN(PreparedDesignation prepared,
                      prepare_designation(app, *snapshot, core, clock,
                                          DesignationChoice{key, choice.expected_drop_id,
                                                            choice.note, choice.template_id}));
  auto answer = choice.slot ? core.select_session_slot_target_for_drop(
                                  *choice.slot, std::move(prepared.correlation), std::move(key),
                                  clock.now(), clock.monotonic_now(), std::move(prepared.context))
                            : core.select_last_successful_target_for_drop(
                                  std::move(prepared.correlation), std::move(key), clock.now(),
                                  clock.monotonic_now(), std::move(prepared.context));
  if (!answer) return support::unexpected(shell::AppError::core_offline());
  if (!answer->has_value()) return support::unexpected(shell::AppError::from_core(answer->error()));
  return {};
}

}  // namespace tarnwick::commands
