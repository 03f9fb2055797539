#pragma once
// The actor's view of the Drop in flight: the flight in whichever of its sixteen states
// it is, and the edits of the context bundle that may reach it while the user is still
// choosing a target.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/actor/drop/drop_flight.hpp"
#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/context_bundles/context_input.hpp"
#include "core/model/snapshot/drop_state.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// One edit of a Drop's context bundle.
struct ContextBundleEdit {
  struct Append {
    ContextBundleItem item;
  };
  struct Move {
    std::size_t from = 0;
    std::size_t to = 0;
  };
  struct Remove {
    std::size_t index = 0;
  };
  std::variant<Append, Move, Remove> value;
};

enum class BundleEditAnswer { Applied, NotEditable };

class DropFsm {
 public:
  // In the order of DropState.
  using Value = std::variant<
      Flight<flight::Captured>, Flight<flight::TargetSelected>, Flight<flight::Validated1>,
      Flight<flight::AwaitingConfirm>, Flight<flight::Validated2>, Flight<flight::PasteDispatched>,
      Flight<flight::Pasted>, Flight<flight::Validated3>, Flight<flight::EnterDispatched>,
      Flight<flight::Sent>, Flight<flight::Focusing>, Flight<flight::FocusDispatched>,
      Flight<flight::Done>, DropFailure, Flight<flight::Cancelled>, Flight<flight::Retargeting>>;

  template <typename F>
  DropFsm(F&& flight) : value_(std::forward<F>(flight)) {}

  DropState state() const { return static_cast<DropState>(value_.index()); }
  const DropInner& inner() const;
  Value& value() { return value_; }
  // Takes the flight out for a transition; the actor stores what the transition gives.
  Value take() && { return std::move(value_); }

  // Only in Captured or Retargeting; an append pins the new capture at once, a removal
  // keeps the capture pinned until the release.
  support::Result<BundleEditAnswer, ContextBundleEditError> edit_context_bundle(
      const ContextBundleEdit& edit);
  // Imported images, appended together (only in Captured or Retargeting); the feedback
  // becomes the Drop's and the accepted captures are pinned in one record.
  support::Result<BundleEditAnswer, ContextBundleEditError> apply_context_input(
      const ContextInputFeedback& feedback);
  // In any state: the item's 1-based position, or none when the bundle lacks the capture.
  std::optional<std::uint32_t> mark_bundle_item_unavailable(std::string_view capture_id,
                                                            ContextBundleAvailability reason);

 private:
  DropInner& mutable_inner();
  bool editable() const;

  Value value_;
};

}  // namespace tarnwick::core
