// Context-bundle edits while a Drop is in flight.
#include "core/actor/drop_handlers/drop_bundle_edits.hpp"

#include "core/actor/drop_handlers/drop_handlers.hpp"

namespace tarnwick::core {
namespace {

using Result = ContextBundleEditResult;

// The in-flight Drop's id text equals `drop_id`.
bool drop_is(const CoreState& s, std::string_view drop_id) {
  // False as well when no Drop is in flight, so refuse_drop_bundle_item needs no check of its own.
  // The two edit functions test for that first, to answer NoDropInFlight and not DropMismatch.
  return s.drop.flight && s.drop.flight->inner().drop_id().display() == drop_id;
}

Result answer(support::Result<BundleEditAnswer, ContextBundleEditError> applied, CoreState& s,
              SnapshotCell& cell) {
  // Both refusals return before the pins, the snapshot and the publish are touched.
  if (!applied) return {Result::Refused{std::move(applied).error()}};
  if (applied.value() == BundleEditAnswer::NotEditable) return {Result::NotEditable{}};
  // The pin goes to the store now; a release or safety block waits for the next turn.
  drain_drop_pins(s);
  // The snapshot must take over the edited bundle before it is published, or the HUD would get the
  // old one.
  refresh_active_drop(s);
  s.publish(cell);
  return {Result::Applied{}};
}

// The probe a Drop between two validation points waits for.
std::optional<PointIndex> awaited_point(DropState state) {
  // Captured, for example, falls to the default: no probe is awaited, so an unavailable image has
  // nothing to fail yet.
  switch (state) {
    case DropState::TargetSelected:
      return 0;
    case DropState::Validated1:
    case DropState::AwaitingConfirm:
      return 1;
    case DropState::Pasted:
      return 2;
    default:
      return std::nullopt;
  }
}

}  // namespace

ContextBundleEditResult edit_context_bundle(
    CoreState& s, std::string_view expected_drop_id,
    const std::optional<std::vector<std::string>>& expected_order, const ContextBundleEdit& edit,
    SnapshotCell& cell) {
  if (!s.drop.flight) return {Result::NoDropInFlight{}};
  if (!drop_is(s, expected_drop_id)) return {Result::DropMismatch{}};
  // Compares the ids and their sequence. Edits such as Move and Remove work by index, so on a
  // changed list the same index could hit another capture.
  if (expected_order && s.drop.flight->inner().bundle().capture_ids() != *expected_order) {
    return {Result::OrderChanged{}};
  }
  return answer(s.drop.flight->edit_context_bundle(edit), s, cell);
}

ContextBundleEditResult apply_context_bundle_input(CoreState& s, std::string_view expected_drop_id,
                                                   const ContextInputFeedback& feedback,
                                                   SnapshotCell& cell) {
  if (!s.drop.flight) return {Result::NoDropInFlight{}};
  if (!drop_is(s, expected_drop_id)) return {Result::DropMismatch{}};
  return answer(s.drop.flight->apply_context_input(feedback), s, cell);
}

bool refuse_drop_bundle_item(CoreState& s, std::string_view drop_id, std::string_view capture_id,
                             ContextBundleAvailability availability, const std::string& at,
                             SnapshotCell& cell) {
  if (!drop_is(s, drop_id)) return false;
  const auto position = s.drop.flight->mark_bundle_item_unavailable(capture_id, availability);
  if (!position) return false;
  if (const auto point = awaited_point(s.drop.flight->state())) {
    // For cap-b in a bundle of cap-a and cap-b, the block reason carries position 2, counted from
    // one.
    fail_unobserved(s, *point,
                    BlockReason::image_unavailable(
                        *position, availability == ContextBundleAvailability::Unreachable));
  }
  // Runs even when nothing failed, so that the new mark on the item is published too.
  settle_injection_turn(s, at, cell);
  return true;
}

}  // namespace tarnwick::core
