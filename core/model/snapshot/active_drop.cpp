/*
 * Projects the drop state machine's current state into the record pages read, and writes that
 * record as JSON. ActiveDrop::project builds the record and asks failure_of to turn a failure
 * cause into either a blocked reason or the partial and retained flags. ActiveDrop::confirming
 * works on a finished projection, so it comes after project. The projection owns copies of the
 * bundle and feedback, so it does not depend on the objects DropInFlight refers to.
 */
#include "core/model/snapshot/active_drop.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/model/overloaded.hpp"
#include "support/counter.hpp"
#include "support/json.hpp"
#include "support/json_optional.hpp"

namespace tarnwick::core {
namespace {

// The lead depends on how far the Drop had got: a held Enter follows a paste that was sent, while
// any other act gets the lead saying nothing was sent.
DropBlockedReason held_back_reason(TransportActKind act, HeldBack held) {
  if (act == TransportActKind::Enter) {
    return DropBlockedReason{
        std::string(kPastedNoEnterLead),
        fmt::format("Tarnwick held the Enter back: {}.", held_back_clause(held)),
        std::string(kHeldBackEnterRemedy)};
  }
  return DropBlockedReason{std::string(kNothingSentLead),
                           fmt::format("Tarnwick held the paste back: {}.", held_back_clause(held)),
                           std::string(held_back_paste_remedy(held))};
}

// A blocked reason and the partial flag exclude each other here: the branches that fill in blocked
// pass false for both flags, and the others leave blocked empty. Causes without a branch of their
// own give a failure with no details.
ActiveDropFailure failure_of(const FailureCause& cause) {
  return std::visit(
      Overloaded{
          [](const FailureCause::Blocked& block) {
            // Only the third validation point comes after the paste.
            std::string_view lead = block.point == 2 ? kTextInPaneLead : kNothingSentLead;
            return ActiveDropFailure{
                DropBlockedReason{std::string(lead), block.message, block.remedy}, false, false};
          },
          [](const FailureCause::ActFailed& failed) {
            // An act its guard held back inside tmux says what the guard saw, as a check
            // that stopped the Drop does.
            const auto* held = std::get_if<InjectionOutcome::Failed>(&failed.outcome.value);
            if (held && held->held_back) {
              return ActiveDropFailure{held_back_reason(failed.act, *held->held_back), false,
                                       false};
            }
            const auto* partly =
                std::get_if<InjectionOutcome::PartiallyPerformed>(&failed.outcome.value);
            // Without a done text the act does not count as partial, and retained is then ignored
            // too: no done text with retained true gives false and false. Testing partial first
            // also keeps partly from being read when it is null.
            bool partial = partly != nullptr && partly->done.has_value();
            return ActiveDropFailure{std::nullopt, partial, partial && partly->retained};
          },
          [](const auto&) { return ActiveDropFailure{}; },
      },
      cause.value);
}

}  // namespace

support::Json DropBlockedReason::to_json() const {
  support::Json json = support::Json::object();
  json["lead"] = lead;
  json["reason"] = reason;
  json["remedy"] = remedy;
  return json;
}

support::Json ActiveDropFailure::to_json() const {
  support::Json json = support::Json::object();
  json["blocked"] = support::optional_record(blocked);
  json["partial"] = partial;
  json["payloadRetained"] = payload_retained;
  return json;
}

ActiveDrop ActiveDrop::project(const DropInFlight& drop, std::vector<DropCandidate> candidates,
                               const std::optional<FailureCause>& cause) {
  std::optional<ActiveDropFailure> failure;
  // A cause may still be passed in after the drop has left Failed, for example while Retargeting;
  // it is then not shown.
  if (drop.state == DropState::Failed && cause) failure = failure_of(*cause);
  return ActiveDrop{"drop-" + std::to_string(drop.number),
                    drop.bundle,
                    drop.input_feedback,
                    stage_of(drop.state),
                    support::saturating_cast<std::uint32_t>(drop.attempts),
                    std::move(candidates),
                    std::move(failure),
                    std::nullopt,
                    std::nullopt};
}

// Takes the projection by value and hands it back, so a caller's own copy stays as it was.
ActiveDrop ActiveDrop::confirming(ActiveDrop projection, DropConfirmation confirmation) {
  if (projection.stage == DropStage::AwaitingConfirm) {
    projection.confirmation = std::move(confirmation);
  }
  return projection;
}

std::optional<std::string> ActiveDrop::primary_capture_id(const ActiveDrop& projection) {
  for (const ContextBundleItem& item : projection.context_bundle.items()) {
    if (item.availability == ContextBundleAvailability::Available) return item.capture_id;
  }
  return std::nullopt;
}

support::Json ActiveDrop::to_json() const {
  support::Json json = support::Json::object();
  json["dropId"] = drop_id;
  json["contextBundle"] = context_bundle.to_json();
  json["inputFeedback"] = support::optional_record(input_feedback);
  json["stage"] = core::to_json(stage);
  json["attempts"] = attempts;
  json["candidates"] = core::to_json(candidates);
  json["failure"] = support::optional_record(failure);
  json["confirmation"] = support::optional_record(confirmation);
  // The host is a plain string without a to_json of its own, so it is wrapped directly.
  json["uploadingTo"] = uploading_to ? support::Json(*uploading_to) : support::Json(nullptr);
  return json;
}

}  // namespace tarnwick::core
