#pragma once
// Changes to the context bundle of the Drop in flight while the HUD shows it: the
// page's reorder, remove and add, imported files or clipboard images, and an image the
// capture store can no longer resolve. Each first checks that the change was made for
// this very Drop.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actor/drop/drop_fsm.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/model/context_bundles/context_bundle_edit_result.hpp"
#include "core/model/context_bundles/context_input.hpp"

namespace tarnwick::core {

// `expected_order`: the capture ids the page showed, when the edit was made on them.
// An applied edit hands an appended capture's pin to the store at once and publishes;
// every refusal changes nothing and publishes nothing.
ContextBundleEditResult edit_context_bundle(
    CoreState& s, std::string_view expected_drop_id,
    const std::optional<std::vector<std::string>>& expected_order, const ContextBundleEdit& edit,
    SnapshotCell& cell);
// Appends the accepted inputs and keeps the feedback for the HUD.
ContextBundleEditResult apply_context_bundle_input(CoreState& s, std::string_view expected_drop_id,
                                                   const ContextInputFeedback& feedback,
                                                   SnapshotCell& cell);
// Marks the capture's item unavailable (allowed in every state). A Drop that is between
// two validation points fails on it; later, target choice refuses it. False when no
// Drop with that id is in flight or its bundle lacks the capture.
bool refuse_drop_bundle_item(CoreState& s, std::string_view drop_id, std::string_view capture_id,
                             ContextBundleAvailability availability, const std::string& at,
                             SnapshotCell& cell);

}  // namespace tarnwick::core
