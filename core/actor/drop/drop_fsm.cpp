/*
 * Gives one interface to a Drop whatever stage it is in, by visiting the held flight or failure
 * and reaching the DropInner behind it. Bundle edits and imports are allowed only while a target
 * is being chosen, and change the bundle before they pin. Marking an item unavailable skips that
 * gate.
 */
#include "core/actor/drop/drop_fsm.hpp"

#include <algorithm>

#include "core/model/overloaded.hpp"

namespace tarnwick::core {

const DropInner& DropFsm::inner() const {
  // The explicit return types keep this a reference; deduced ones would copy the DropInner.
  return std::visit(
      Overloaded{
          [](const DropFailure& failure) -> const DropInner& { return *failure.inner; },
          [](const auto& flight) -> const DropInner& { return flight.inner(); },
      },
      value_);
}

DropInner& DropFsm::mutable_inner() { return const_cast<DropInner&>(inner()); }

bool DropFsm::editable() const {
  return state() == DropState::Captured || state() == DropState::Retargeting;
}

support::Result<BundleEditAnswer, ContextBundleEditError> DropFsm::edit_context_bundle(
    const ContextBundleEdit& edit) {
  if (!editable()) return BundleEditAnswer::NotEditable;
  DropInner& inner = mutable_inner();
  if (const auto* append = std::get_if<ContextBundleEdit::Append>(&edit.value)) {
    // An error returns here, before the pin, so a refused item is never pinned.
    TW_RETURN_IF_ERROR(inner.bundle_.append_many({append->item}));
    inner.pin({append->item.capture_id});
  } else if (const auto* move = std::get_if<ContextBundleEdit::Move>(&edit.value)) {
    TW_RETURN_IF_ERROR(inner.bundle_.move_to(move->from, move->to));
  } else {
    const auto& remove = std::get<ContextBundleEdit::Remove>(edit.value);
    const auto& items = inner.bundle_.items();
    // Copied before removal, since the item is gone afterwards. An index past the end is left for
    // remove_at to report.
    std::string capture_id = remove.index < items.size() ? items[remove.index].capture_id : "";
    TW_RETURN_IF_ERROR(inner.bundle_.remove_at(remove.index));
    auto& removed = inner.removed_captures_;
    if (std::find(removed.begin(), removed.end(), capture_id) == removed.end()) {
      removed.push_back(capture_id);
    }
  }
  return BundleEditAnswer::Applied;
}

support::Result<BundleEditAnswer, ContextBundleEditError> DropFsm::apply_context_input(
    const ContextInputFeedback& feedback) {
  if (!editable()) return BundleEditAnswer::NotEditable;
  DropInner& inner = mutable_inner();
  auto items = feedback.accepted_items();
  std::vector<std::string> accepted;
  for (const auto& item : items) accepted.push_back(item.capture_id);
  TW_RETURN_IF_ERROR(inner.bundle_.append_many(std::move(items)));
  // Stored only once the append has succeeded, so a refused import keeps the earlier feedback.
  inner.input_feedback_ = feedback;
  inner.pin(accepted);
  return BundleEditAnswer::Applied;
}

std::optional<std::uint32_t> DropFsm::mark_bundle_item_unavailable(
    std::string_view capture_id, ContextBundleAvailability reason) {
  return mutable_inner().bundle_.set_availability(capture_id, reason);
}

}  // namespace tarnwick::core
