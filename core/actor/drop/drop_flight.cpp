/*
 * Carries out the steps of a Drop on a heap-held DropInner, handed from call to call by
 * unique_ptr. A step that goes on returns the pointer, and one that fails moves it into a
 * DropFailure, so the caller must carry on with whatever comes back. The usual path is select, two
 * evaluations, dispatch_paste, accept_report, a third evaluation, an authorisation, dispatch_send
 * and accept_report, then perhaps a focus. outstanding_act_ ties a report to its act, and the
 * validation count ties an authorisation to the look it was granted on. Point indices start at 0.
 */
#include "core/actor/drop/drop_flight.hpp"

#include <algorithm>

#include "support/counter.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {

namespace {

constexpr std::string_view kNoTarget = "Tarnwick had no target to act on.";
constexpr std::string_view kOtherSession =
    "Tarnwick was asked to paste into a different session from the one it validated, so it did "
    "not send anything.";
constexpr std::string_view kNoListener = "Tarnwick has no transport listening.";
constexpr std::string_view kNoRoom = "Tarnwick's transport had no room for the request.";
constexpr std::string_view kOtherRequest = "Tarnwick's transport acknowledged a different request.";

// Why an act handed over under `token` did not go out; empty when it did.
std::string_view hand_over_problem(const TransportHandOver& handed, std::uint64_t token) {
  // Success is the empty view, given only when the acceptance echoes the caller's own token. The
  // messages are static text, so the returned view outlives the call.
  switch (handed.kind) {
    case TransportHandOver::Kind::Closed:
      return kNoListener;
    case TransportHandOver::Kind::Full:
      return kNoRoom;
    case TransportHandOver::Kind::Accepted:
      return handed.token == token ? std::string_view() : kOtherRequest;
  }
  return kNoListener;
}

FailureCause undispatched(TransportActKind act, std::string_view message) {
  return {FailureCause::Undispatched{act, std::string(message)}};
}

// The point is a zero-based index: 1 for the confirmation before the paste, 2 for a confirmed send
// or its authorisation, and none for an act report.
FailureCause misbound(MisboundBinding what, std::optional<std::uint8_t> point) {
  return {FailureCause::Misbound{what, point}};
}

FailureCause blocked(const SafetyBlockRecord& record) {
  return {FailureCause::Blocked{record.message, record.remedy, record.point}};
}

}  // namespace

std::pair<std::chrono::nanoseconds, bool> ValidationRecord::age_at(
    support::MonotonicInstant now) const {
  // The distance is never negative; the flag tells the direction. An observation at 1000 ms gives
  // 120 ms and false at 1120 ms, but 40 ms and true at 960 ms.
  if (at > now) return {at - now, true};
  return {now - at, false};
}

DropInner::DropInner(ContextBundle bundle, DropId drop_id, std::shared_ptr<DropJournal> journal)
    : bundle_(std::move(bundle)), journal_(std::move(journal)), drop_id_(drop_id) {
  pin(bundle_.capture_ids());
}

DropInner::~DropInner() { release(ReleaseDisposition::Abandoned); }

void DropInner::push_attempt(AttemptOutcome outcome) {
  // The target is copied, so a later select leaves the attempts on earlier targets as they were.
  if (target_) attempts_.push_back(Attempt{*target_, std::move(outcome)});
}

void DropInner::pin(const std::vector<std::string>& capture_ids) {
  if (!capture_ids.empty()) journal_->pin_active_drop(capture_ids, drop_id_);
}

void DropInner::release(ReleaseDisposition disposition) {
  if (released_) return;
  // Set before the record is written, so that every later call, the destructor's included, returns
  // at once and the first disposition stands.
  released_ = true;
  DropRelease release;
  release.capture_ids = bundle_.capture_ids();
  for (const auto& id : removed_captures_) {
    // An image still in the bundle is listed once, under capture_ids. With a bundle of a and b and
    // removals of b and c, removed_captures holds only c.
    if (std::ranges::find(release.capture_ids, id) == release.capture_ids.end())
      release.removed_captures.push_back(id);
  }
  release.drop_id = drop_id_;
  // Counts the attempts made so far, so an attempt that belongs in the record must be pushed
  // before the release.
  release.attempts = attempts_.size();
  release.disposition = disposition;
  journal_->release_active_drop(release);
}

void DropFailure::give_up() && { inner->release(ReleaseDisposition::GaveUp); }

Flight<flight::Retargeting> DropFailure::retarget() && {
  // text_in_pane_ is set by a performed paste and not cleared in these steps, so a failure at the
  // third point or at Enter cannot be aimed again.
  if (inner->text_in_pane()) support::fatal("a Drop whose text is in a pane was aimed again");
  return Flight<flight::Retargeting>(std::move(inner));
}

using InnerPtr = DropMachine::InnerPtr;
using Step = DropMachine::Step;

DropFailure DropMachine::fail(InnerPtr inner, FailureCause cause,
                              std::optional<AttemptOutcome> attempt,
                              std::optional<SafetyBlockRecord> block) {
  // The attempt goes in while inner is still held here; the next line gives it away.
  if (attempt) inner->push_attempt(std::move(*attempt));
  return DropFailure{std::move(inner), std::move(cause), std::move(block)};
}

InnerPtr DropMachine::select(InnerPtr inner, SessionKey target, bool forget_validation) {
  inner->target_ = std::move(target);
  // Otherwise the next evaluate would compare the new target with the old one's capabilities.
  // validations_ runs on: after two points on one target, the first on the next gets seq 3, so no
  // earlier authorisation matches it.
  if (forget_validation) inner->last_validation_.reset();
  return inner;
}

InnerPtr DropMachine::end(InnerPtr inner, ReleaseDisposition disposition) {
  inner->release(disposition);
  return inner;
}

Step DropMachine::evaluate(InnerPtr inner, PointIndex point, ObservedStatus observed,
                           const PointContext& context, support::MonotonicInstant now) {
  // Read before observed is moved away below. The answer's instant is preferred, and dispatch_send
  // later measures the age from it.
  const support::MonotonicInstant at = observed.answered_at.value_or(observed.at);
  auto fresh = FreshObservation::redeem(std::move(observed), point, now, *inner->journal_);
  // An observation that cannot be redeemed is not judged: the count and the last validation record
  // stay as they were.
  if (!fresh) {
    auto record = std::move(fresh).error();
    // The cause and the attempt are built from the record before it is moved into the failure.
    auto cause = blocked(record);
    AttemptOutcome attempt{AttemptOutcome::Blocked{point, record.reason}};
    return support::unexpected(fail(std::move(inner), cause, attempt, std::move(record)));
  }

  // Copied out before the record is overwritten below; empty at the first point on a target.
  std::optional<SlotStates> earlier;
  if (inner->last_validation_) earlier = inner->last_validation_->capabilities;
  PointOutcome outcome = evaluate_point(inner->target_, fresh->status, context, earlier);
  inner->validations_ = support::saturating_add<std::uint64_t>(inner->validations_, 1);
  // Stored before the block is looked at, so a refused point also counts and leaves its checks as
  // the latest record.
  inner->last_validation_ =
      ValidationRecord{at, inner->validations_, outcome.checks, outcome.capabilities, point};

  if (outcome.block) {
    auto record = SafetyBlockRecord::of(*outcome.block, outcome.checks, point);
    inner->journal_->record_safety_block(record);
    auto cause = blocked(record);
    AttemptOutcome attempt{AttemptOutcome::Blocked{point, *outcome.block}};
    return support::unexpected(fail(std::move(inner), cause, attempt, std::move(record)));
  }
  return inner;
}

DropFailure DropMachine::refuse_unobserved(InnerPtr inner, PointIndex point, BlockReason reason) {
  // Nothing was judged, so the record carries undecided checks, and last_validation_ and the count
  // are left alone.
  auto record = SafetyBlockRecord::of(reason, kUndecidedChecks, point);
  inner->journal_->record_safety_block(record);
  auto cause = blocked(record);
  return fail(std::move(inner), cause, AttemptOutcome{AttemptOutcome::Blocked{point, reason}},
              std::move(record));
}

Step DropMachine::confirmed(InnerPtr inner, DropId confirmation_drop, bool stale,
                            ObservedStatus observed, const PointContext& context,
                            support::MonotonicInstant now) {
  if (stale || confirmation_drop != inner->drop_id_) {
    return support::unexpected(
        fail(std::move(inner), misbound(MisboundBinding::Confirmation, 1),
             AttemptOutcome{AttemptOutcome::Misbound{MisboundBinding::Confirmation}}));
  }
  // Counted before the point is judged, so a confirmation stays counted even when the evaluation
  // then blocks.
  inner->confirmations_ = support::saturating_add<std::uint32_t>(inner->confirmations_, 1);
  return evaluate(std::move(inner), 1, std::move(observed), context, now);
}

InnerPtr DropMachine::decline_and_retarget(InnerPtr inner) {
  // Nothing is released here: the images stay pinned for the next target.
  inner->push_attempt(AttemptOutcome{AttemptOutcome::Declined{}});
  return inner;
}

Step DropMachine::dispatch_paste(InnerPtr inner, ActQueue& acts, const InjectionRequest& injection,
                                 std::uint64_t token) {
  constexpr auto kPaste = TransportActKind::Paste;
  if (!inner->target_) {
    return support::unexpected(fail(std::move(inner), undispatched(kPaste, kNoTarget), {}));
  }
  // The text may go only to the session that was validated. No act was offered to the queue, so no
  // attempt is recorded.
  if (injection.target != *inner->target_) {
    return support::unexpected(fail(std::move(inner), undispatched(kPaste, kOtherSession), {}));
  }
  auto handed = hand_over(
      acts, ActRequest{std::nullopt, PasteWork{injection.text}, *inner->target_, token, kPaste});
  std::string_view problem = hand_over_problem(handed, token);
  if (!problem.empty()) {
    return support::unexpected(fail(std::move(inner), undispatched(kPaste, problem),
                                    AttemptOutcome{AttemptOutcome::ActUndispatched{kPaste}}));
  }
  // Set only once the queue has accepted the act under this token; accept_report takes no report
  // without it.
  inner->outstanding_act_ = OutstandingAct{token, kPaste, 2};
  return inner;
}

Step DropMachine::accept_report(InnerPtr inner, const ActReport& report,
                                TransportActKind expected) {
  const auto& outstanding = inner->outstanding_act_;
  // Token, kind and the state's expected kind must all agree. On a mismatch the outstanding act is
  // not cleared.
  if (!outstanding || outstanding->token != report.token || outstanding->kind != report.kind ||
      report.kind != expected) {
    return support::unexpected(
        fail(std::move(inner), misbound(MisboundBinding::ActReport, std::nullopt),
             AttemptOutcome{AttemptOutcome::Misbound{MisboundBinding::ActReport}}));
  }
  // outstanding refers to the member that the next line resets, so the mode has to be copied
  // first.
  const std::uint8_t mode = outstanding->mode;
  inner->outstanding_act_.reset();
  const bool performed = std::holds_alternative<InjectionOutcome::Performed>(report.outcome.value);

  switch (expected) {
    case TransportActKind::Paste:
    case TransportActKind::Enter:
      if (!performed) {
        return support::unexpected(
            fail(std::move(inner), FailureCause{FailureCause::ActFailed{expected, report.outcome}},
                 AttemptOutcome{AttemptOutcome::ActFailed{expected}}));
      }
      // From here on retarget is fatal for this Drop.
      if (expected == TransportActKind::Paste) inner->text_in_pane_ = true;
      if (expected == TransportActKind::Enter) {
        inner->push_attempt(AttemptOutcome{AttemptOutcome::Delivered{mode == 1}});
      }
      return inner;
    case TransportActKind::Focus:
      // The outcome is not looked at. dispatch_focus has already released the Drop, so this call
      // normally writes nothing.
      inner->release(ReleaseDisposition::Delivered);
      return inner;
  }
  return inner;
}

support::Result<SendAuthorisation, std::uint8_t> DropMachine::authorize_send(
    const DropInner& inner) {
  const auto& record = inner.last_validation_;
  // Without a record there is no typing result to hand back, so the refusal carries 2.
  if (!record) return support::unexpected(std::uint8_t{2});
  const bool clear = std::all_of(record->checks.begin(), record->checks.end(),
                                 [](std::uint8_t result) { return result == 0; });
  if (!clear) {
    return support::unexpected(record->checks[static_cast<std::size_t>(Check::Typing)]);
  }
  // Bound to the record's seq: another evaluation raises the count, and dispatch_send then refuses
  // this authorisation.
  return SendAuthorisation{inner.drop_id_, record->seq, 0};
}

support::Result<std::pair<InnerPtr, SendAuthorisation>, DropFailure>
DropMachine::authorize_send_with_confirmation(InnerPtr inner, DropId confirmation_drop,
                                              bool confirmed, ObservedStatus observed,
                                              const PointContext& context,
                                              support::MonotonicInstant now) {
  if (!confirmed || confirmation_drop != inner->drop_id_) {
    return support::unexpected(
        fail(std::move(inner), misbound(MisboundBinding::Confirmation, 2),
             AttemptOutcome{AttemptOutcome::Misbound{MisboundBinding::Confirmation}}));
  }
  inner->confirmations_ = support::saturating_add<std::uint32_t>(inner->confirmations_, 1);
  auto step = evaluate(std::move(inner), 2, std::move(observed), context, now);
  if (!step) return support::unexpected(std::move(step).error());
  InnerPtr passed = std::move(step).value();
  // evaluate has just raised the count, so an authorisation granted at seq 3 is void and this one
  // carries 4. The checks are not read again: a point that did not block is enough under mode 1.
  SendAuthorisation authorisation{passed->drop_id_, passed->validations_, 1};
  return std::pair(std::move(passed), authorisation);
}

InnerPtr DropMachine::attach_only(InnerPtr inner, bool finish) {
  // Pushed before the release so that its attempt count includes this one.
  inner->push_attempt(AttemptOutcome{AttemptOutcome::Attached{}});
  if (finish) inner->release(ReleaseDisposition::Delivered);
  return inner;
}

Step DropMachine::dispatch_send(InnerPtr inner, const SendAuthorisation& authorisation,
                                ActQueue& acts, std::uint64_t token,
                                support::MonotonicInstant now) {
  constexpr auto kEnter = TransportActKind::Enter;
  if (authorisation.drop_id != inner->drop_id_ || authorisation.seq != inner->validations_) {
    return support::unexpected(
        fail(std::move(inner), misbound(MisboundBinding::SendAuthorisation, 2),
             AttemptOutcome{AttemptOutcome::Misbound{MisboundBinding::SendAuthorisation}}));
  }
  std::optional<BlockReason> stale;
  if (!inner->last_validation_) {
    stale = BlockReason::observation_age_unknown(0);
  } else {
    // An observation later than now has no usable age and is refused as unknown; an age equal to
    // the limit still passes.
    auto [age, future] = inner->last_validation_->age_at(now);
    if (future) {
      stale = BlockReason::observation_age_unknown(whole_milliseconds(age));
    } else if (age > kObservationLimit) {
      stale = BlockReason::observation_too_old(whole_milliseconds(age),
                                               whole_milliseconds(kObservationLimit));
    }
  }
  if (stale) return support::unexpected(refuse_unobserved(std::move(inner), 2, *stale));

  if (!inner->target_) {
    return support::unexpected(fail(std::move(inner), undispatched(kEnter, kNoTarget), {}));
  }
  auto handed = send_enter(acts, *inner->target_, kEnter, token);
  std::string_view problem = hand_over_problem(handed, token);
  if (!problem.empty()) {
    return support::unexpected(fail(std::move(inner), undispatched(kEnter, problem),
                                    AttemptOutcome{AttemptOutcome::ActUndispatched{kEnter}}));
  }
  // The mode travels with the act, so that accept_report can mark the delivery as confirmed when
  // it is 1.
  inner->outstanding_act_ = OutstandingAct{token, kEnter, authorisation.mode};
  return inner;
}

Step DropMachine::dispatch_focus(InnerPtr inner, ActQueue& acts, std::uint64_t token) {
  constexpr auto kFocus = TransportActKind::Focus;
  // The text is delivered whatever becomes of the focus act.
  inner->release(ReleaseDisposition::Delivered);
  if (!inner->target_) {
    return support::unexpected(fail(std::move(inner), undispatched(kFocus, kNoTarget), {}));
  }
  auto handed = focus(acts, *inner->target_, kFocus, token);
  std::string_view problem = hand_over_problem(handed, token);
  // The text already arrived, so the attempt stays the delivery it was: a focus that
  // could not be handed over adds no attempt of its own.
  if (!problem.empty()) {
    return support::unexpected(fail(std::move(inner), undispatched(kFocus, problem), {}));
  }
  // Mode 2 stands for no send mode, as only Enter has one.
  inner->outstanding_act_ = OutstandingAct{token, kFocus, 2};
  return inner;
}

}  // namespace tarnwick::core
