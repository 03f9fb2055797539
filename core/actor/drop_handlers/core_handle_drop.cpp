// The handle's Drop requests and reports.
#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::core {

using TargetChoice = support::Result<void, CoreError>;

// The lambda receives the reply slot and puts it into the message beside the arguments, which is
// why the message is built inside the call to request and not before it.
std::optional<DropStart> CoreHandle::begin_drop(std::string capture_id,
                                                support::Iso8601Instant at) const {
  return request<DropStart>([&](auto reply) {
    // The parameters are captured by reference and moved out here, so the lambda may run at most
    // once and must run before this function returns. A second run would send moved-from values.
    // The same holds for the other lambdas in this file that move their arguments.
    return msg::BeginDrop{std::move(capture_id), std::move(at), std::move(reply)};
  });
}

std::optional<DropStart> CoreHandle::begin_drop_with_bundle(ContextBundle bundle,
                                                            support::Iso8601Instant at) const {
  // The same exchange as begin_drop, with a whole bundle in place of a single capture id.
  return request<DropStart>([&](auto reply) {
    return msg::BeginDropWithBundle{std::move(bundle), std::move(at), std::move(reply)};
  });
}

std::optional<TargetChoice> CoreHandle::send_select_drop_target(
    std::optional<DropSelectionCorrelation> correlation, SessionKey key, support::Iso8601Instant at,
    support::MonotonicInstant now, DropContext context) const {
  // Fixes the intent to AttachOnly. The correlation moves from first place to fourth, behind the
  // key and the context, so both signatures have to be compared when either one changes.
  return select_drop_target_with_intent_for_drop(DropIntent::AttachOnly, std::move(key),
                                                 std::move(context), std::move(correlation),
                                                 std::move(at), now);
}

// The result has two layers: the optional may be empty, and an engaged one may still hold a
// CoreError. A caller that tests just the outer layer would take a refused target for a chosen
// one.
std::optional<TargetChoice> CoreHandle::select_drop_target_with_intent_for_drop(
    DropIntent intent, SessionKey key, DropContext context,
    std::optional<DropSelectionCorrelation> correlation, support::Iso8601Instant at,
    support::MonotonicInstant now) const {
  return request<TargetChoice>([&](auto reply) {
    // The message takes its values in another order than the parameters: the intent comes first in
    // the signature but stands just before the reply here.
    return msg::SelectDropTarget{std::move(correlation), std::move(key), std::move(at),   now,
                                 std::move(context),     intent,         std::move(reply)};
  });
}

std::optional<TargetChoice> CoreHandle::select_last_successful_target_for_drop(
    std::optional<DropSelectionCorrelation> correlation, SessionKey expected_key,
    support::Iso8601Instant at, support::MonotonicInstant now, DropContext context) const {
  return request<TargetChoice>([&](auto reply) {
    // Unlike SelectDropTarget, this message carries no intent.
    return msg::SelectLastSuccessfulTarget{std::move(correlation), std::move(expected_key),
                                           std::move(at),          now,
                                           std::move(context),     std::move(reply)};
  });
}

std::optional<TargetChoice> CoreHandle::select_session_slot_target_for_drop(
    SlotNumber slot, std::optional<DropSelectionCorrelation> correlation, SessionKey expected_key,
    support::Iso8601Instant at, support::MonotonicInstant now, DropContext context) const {
  return request<TargetChoice>([&](auto reply) {
    return msg::SelectSlotTarget{
        slot, std::move(correlation), std::move(expected_key), std::move(at),
        now,  std::move(context),     std::move(reply)};
  });
}

bool CoreHandle::report_probe(ProbeReport report) const {
  // The message has a reply slot, but the caller gets a plain bool and not an optional answer.
  return acknowledged([&](auto reply) {
    return msg::ReportProbe{std::move(report), std::move(reply)};
  });
}

bool CoreHandle::report_act(ActReport report, support::Iso8601Instant at,
                            support::MonotonicInstant now) const {
  return acknowledged([&](auto reply) {
    return msg::ReportAct{std::move(report), std::move(at), now, std::move(reply)};
  });
}

// The outer optional tells whether there was an answer, the inner one is the answer. An answered
// tick without an instant is therefore engaged outside and empty inside, and has_value() on the
// result is true for it.
std::optional<std::optional<support::MonotonicInstant>> CoreHandle::drop_deadline_tick(
    support::MonotonicInstant now, support::Iso8601Instant at) const {
  return request<std::optional<support::MonotonicInstant>>([&](auto reply) {
    return msg::DropDeadlineTick{now, std::move(at), std::move(reply)};
  });
}

// Three outcomes: empty, false and true. An engaged optional that holds false still converts to
// true in a condition, so callers must look at the contained value. The same goes for the other
// optional bool results below.
std::optional<bool> CoreHandle::mark_drop_presented_if(std::string drop_id) const {
  return request<bool>([&](auto reply) {
    return msg::MarkDropPresentedIf{std::move(drop_id), std::move(reply)};
  });
}

std::optional<bool> CoreHandle::cancel_drop_unless_presented(std::string drop_id,
                                                             support::Iso8601Instant at) const {
  return request<bool>([&](auto reply) {
    return msg::CancelDropUnlessPresented{std::move(drop_id), std::move(at), std::move(reply)};
  });
}

std::optional<bool> CoreHandle::cancel_drop_if(std::optional<std::string> expected_drop_id,
                                               support::Iso8601Instant at) const {
  return request<bool>([&](auto reply) {
    return msg::CancelDropIf{std::move(expected_drop_id), std::move(at), std::move(reply)};
  });
}

std::optional<bool> CoreHandle::confirm_drop(std::string confirmation_id,
                                             support::Iso8601Instant at) const {
  return request<bool>([&](auto reply) {
    return msg::ConfirmDrop{std::move(confirmation_id), std::move(at), std::move(reply)};
  });
}

std::optional<bool> CoreHandle::decline_drop(std::string confirmation_id,
                                             support::Iso8601Instant at) const {
  return request<bool>([&](auto reply) {
    return msg::DeclineDrop{std::move(confirmation_id), std::move(at), std::move(reply)};
  });
}

// Three layers to unwrap in order: the optional, then the Result with its CoreError, then the
// bool. A false inside a successful Result is not an error.
std::optional<support::Result<bool, CoreError>> CoreHandle::retarget_drop_if(
    std::optional<std::string> expected_drop_id, support::Iso8601Instant at) const {
  return request<support::Result<bool, CoreError>>([&](auto reply) {
    return msg::RetargetDropIf{std::move(expected_drop_id), std::move(at), std::move(reply)};
  });
}

std::optional<support::Result<bool, CoreError>> CoreHandle::retarget_drop_correlated(
    std::string drop_id, support::Iso8601Instant at) const {
  // The string becomes an engaged optional, so a request made through this method carries an
  // expected id in each case. Only a direct call to retarget_drop_if can leave it out.
  return retarget_drop_if(std::move(drop_id), std::move(at));
}

bool CoreHandle::report_remote_stage_at(RemoteStageToken token, std::string alias,
                                        RemoteStageOutcome outcome,
                                        std::optional<support::Iso8601Instant> at) const {
  // This message has no reply slot, so the bool comes from send alone and can't tell what the
  // receiver made of the outcome.
  return send(msg::ReportRemoteStage{token, std::move(alias), std::move(outcome), std::move(at)});
}

}  // namespace tarnwick::core
