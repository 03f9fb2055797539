// Choosing a remembered target: the last successful one or a session-shortcut slot.
#include "core/actor/drop_handlers/drop_handlers.hpp"

namespace tarnwick::core {

// Resolves a remembered target to a current session key, checks it against the key the caller
// expects, then hands it to select_drop_target like any other choice. Both checks run before
// retarget_drop, so a mismatch or stale correlation leaves a failed drop as it was.
support::Result<void, CoreError> select_remembered_target(
    CoreState& s, std::optional<SlotNumber> slot,
    const std::optional<DropSelectionCorrelation>& correlation, const SessionKey& expected_key,
    const std::string& at, support::MonotonicInstant now, const DropContext& context,
    DropPorts ports, SnapshotCell& cell) {
  const LastTargetState& remembered = slot ? s.session_slots.at(*slot) : s.last_target;
  const CoreError unavailable = slot ? session_slot_unavailable(*slot) : last_target_unavailable();
  const auto key = remembered.current_key(s.registry, s.snapshot.sessions);
  // An unresolvable target and one that now resolves to another session get the same error.
  if (!key || *key != expected_key) return support::unexpected(unavailable);
  if (correlation && !drop_matches_correlation(s, *correlation)) {
    return support::unexpected(CoreError::stale(
        "That drop changed before Tarnwick could use the choice, so nothing was sent. Choose "
        "the target again for the current drop."));
  }
  // Only a Failed flight is retargeted; a drop still under way reaches select_drop_target, which
  // refuses a second target.
  if (s.drop.flight && s.drop.flight->state() == DropState::Failed) {
    auto retargeted = retarget_drop(s, at, cell);
    if (!retargeted) return support::unexpected(std::move(retargeted).error());
  }
  // With the setting off this falls back to AttachOnly, since select_drop_target would refuse
  // AttachAndSend.
  const DropIntent intent = s.snapshot.settings.attach_and_send_enabled ? DropIntent::AttachAndSend
                                                                        : DropIntent::AttachOnly;
  return select_drop_target(s, correlation, *key, at, now, context, intent, ports, cell);
}

}  // namespace tarnwick::core
