#include "core/model/snapshot/drop_state.hpp"

#include <string>

#include "support/json.hpp"

namespace tarnwick::core {
namespace {

// By state, in declaration order.
constexpr DropStage kStageOfState[kDropStateCount] = {
    DropStage::Captured,         // Captured
    DropStage::TargetSelected,   // TargetSelected
    DropStage::Validated1,       // Validated1
    DropStage::AwaitingConfirm,  // AwaitingConfirm
    DropStage::Validated2,       // Validated2
    DropStage::Validated2,       // PasteDispatched
    DropStage::Pasted,           // Pasted
    DropStage::Validated3,       // Validated3
    DropStage::Validated3,       // EnterDispatched
    DropStage::Sent,             // Sent
    DropStage::Focusing,         // Focusing
    DropStage::Focusing,         // FocusDispatched
    DropStage::Done,             // Done
    DropStage::Failed,           // Failed
    DropStage::Cancelled,        // Cancelled
    DropStage::Retargeting,      // Retargeting
};

}  // namespace

DropStage stage_of(DropState state) { return kStageOfState[static_cast<std::size_t>(state)]; }

std::string_view json_name(DropStage stage) {
  return kDropStageNames[static_cast<std::size_t>(stage)];
}

support::Json to_json(DropStage stage) { return std::string(json_name(stage)); }

}  // namespace tarnwick::core
