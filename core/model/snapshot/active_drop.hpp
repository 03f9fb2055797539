#pragma once
// The Drop in flight as pages see it, projected from the drop state machine each time the
// core refreshes it before publishing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/acts_and_probes/failure_cause.hpp"
#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/context_bundles/context_input.hpp"
#include "core/model/snapshot/drop_candidate.hpp"
#include "core/model/snapshot/drop_confirmation.hpp"
#include "core/model/snapshot/drop_state.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// The lead sentence of a Drop stopped by a safety check.
inline constexpr std::string_view kNothingSentLead = "Nothing was sent.";
inline constexpr std::string_view kTextInPaneLead =
    "The text is in that pane and Tarnwick did not press Enter.";
// The lead of an Enter held back inside tmux after its paste was sent.
inline constexpr std::string_view kPastedNoEnterLead =
    "The text was pasted and Tarnwick did not press Enter.";

// The safety check that stopped the Drop: {"lead", "reason", "remedy"}.
struct DropBlockedReason {
  std::string lead;
  std::string reason;
  std::string remedy;

  bool operator==(const DropBlockedReason&) const = default;

  support::Json to_json() const;
};

// {"blocked", "partial", "payloadRetained"}.
struct ActiveDropFailure {
  std::optional<DropBlockedReason> blocked;
  bool partial = false;           // the failing act was performed only in part
  bool payload_retained = false;  // a copy of the payload remains with the transport

  bool operator==(const ActiveDropFailure&) const = default;

  support::Json to_json() const;
};

// What the projection reads of the drop state machine's current state.
struct DropInFlight {
  DropState state = DropState::Captured;
  std::uint64_t number = 0;
  const ContextBundle& bundle;
  const std::optional<ContextInputFeedback>& input_feedback;
  std::size_t attempts = 0;
};

struct ActiveDrop {
  std::string drop_id;  // "drop-" and the decimal number
  ContextBundle context_bundle;
  std::optional<ContextInputFeedback> input_feedback;
  DropStage stage = DropStage::Captured;
  std::uint32_t attempts = 0;
  std::vector<DropCandidate> candidates;
  std::optional<ActiveDropFailure> failure;      // only in stage "failed"
  std::optional<DropConfirmation> confirmation;  // only in stage "awaitingConfirm"
  std::optional<std::string> uploading_to;       // the SSH host images are staged to

  bool operator==(const ActiveDrop&) const = default;

  // The projection of the drop with the given candidates. The failure cause shows only
  // while the drop is in state Failed; confirmation and upload host are left empty.
  static ActiveDrop project(const DropInFlight& drop, std::vector<DropCandidate> candidates,
                            const std::optional<FailureCause>& cause);

  // The projection with the confirmation attached in stage "awaitingConfirm"; in any other
  // stage the confirmation is discarded.
  static ActiveDrop confirming(ActiveDrop projection, DropConfirmation confirmation);

  // The capture id of the bundle's first available item, or none.
  static std::optional<std::string> primary_capture_id(const ActiveDrop& projection);

  // {"dropId", "contextBundle", "inputFeedback", "stage", "attempts", "candidates",
  // "failure", "confirmation", "uploadingTo"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
