// Assigning a listed session to a session-shortcut slot (⇧⌘1 to ⇧⌘9). A slot that holds
// another target is replaced only when the request names that target's key.

#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

support::Result<SessionSlotAssignment, CoreError> CoreState::assign_session_slot(
    SlotNumber slot, const SessionKey& key, const std::optional<SessionKey>& replace,
    SnapshotCell& cell) {
  auto descriptor = TargetDescriptor::capture(registry, key);
  if (!descriptor) return support::unexpected(session_slot_unassignable(slot));
  const TargetResolution resolution = descriptor->resolve(registry, snapshot.sessions);
  if (resolution.status != TargetResolution::Status::Valid || resolution.key != key) {
    return support::unexpected(session_slot_unassignable(slot));
  }
  const SessionEntry* row = nullptr;
  for (const auto& listed : snapshot.sessions) {
    if (listed.key == key) {
      row = &listed;
      break;
    }
  }
  if (!row) return support::unexpected(session_slot_unassignable(slot));

  LastTargetRecord record{std::move(*descriptor), TargetDisplay::from(*row)};
  auto answer = session_slots.offer(slot, std::move(record), replace);
  if (!answer || !std::holds_alternative<SessionSlotAssignment::Assigned>(answer->outcome)) {
    return answer;
  }
  publish(cell);
  const PortDispatch dispatch =
      dispatch_port_request(persist::SaveSessionSlots{session_slots.document()});
  if (!dispatch.queued()) publish(cell);
  // The shortcut works in this run either way; without the data folder it is not kept.
  if (auto not_kept = not_kept_refusal(dispatch)) return support::unexpected(*not_kept);
  return answer;
}

}  // namespace tarnwick::core
