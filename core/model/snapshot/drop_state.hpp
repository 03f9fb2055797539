#pragma once
// The sixteen states of the Drop in flight, and the thirteen stages pages are shown for
// them (a dispatched act shows the stage of the validation that cleared it).

#include <array>
#include <cstddef>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class DropState {
  Captured,
  TargetSelected,
  Validated1,
  AwaitingConfirm,
  Validated2,
  PasteDispatched,
  Pasted,
  Validated3,
  EnterDispatched,
  Sent,
  Focusing,
  FocusDispatched,
  Done,
  Failed,
  Cancelled,
  Retargeting,
};

inline constexpr std::size_t kDropStateCount = 16;

enum class DropStage {
  Captured,
  TargetSelected,
  Validated1,
  AwaitingConfirm,
  Validated2,
  Pasted,
  Validated3,
  Sent,
  Focusing,
  Done,
  Failed,
  Cancelled,
  Retargeting,
};

inline constexpr std::array<std::string_view, 13> kDropStageNames = {
    "captured", "targetSelected", "validated1", "awaitingConfirm", "validated2",
    "pasted",   "validated3",     "sent",       "focusing",        "done",
    "failed",   "cancelled",      "retargeting"};

// The stage shown for a state.
DropStage stage_of(DropState state);

std::string_view json_name(DropStage stage);
support::Json to_json(DropStage stage);

}  // namespace tarnwick::core
