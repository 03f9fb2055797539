#pragma once
// The Drop in flight as a typestate machine. A Flight<S> holds the Drop's data in state S
// and only the transitions of S move it on; each consumes the flight and returns the
// next one or a DropFailure. The machine guarantees that a validation point is run and
// recorded before each act, that a report is accepted only for the act it was sent for,
// that every refusal reaches the journal, that every try on a target leaves an Attempt,
// and that the Drop's images are released exactly once: a flight destroyed without a
// release writes an "abandoned" release.
//
// The machine owns no timers, queues or toasts: the actor's drop handlers call the
// transitions, pass the time in, and keep the result.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/drop/drop_id.hpp"
#include "core/actor/drop/drop_journal.hpp"
#include "core/actor/drop/injection_request.hpp"
#include "core/actor/drop/transport_act.hpp"
#include "core/actor/drop/validation.hpp"
#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/acts_and_probes/failure_cause.hpp"
#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/context_bundles/context_input.hpp"
#include "core/model/sessions/session_key.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// One try on a target and how it ended.
struct AttemptOutcome {
  struct Delivered {
    bool confirmed = false;  // the Enter went under a user-confirmed authorisation
    bool operator==(const Delivered&) const = default;
  };
  struct Attached {
    bool operator==(const Attached&) const = default;
  };
  struct Blocked {
    PointIndex point = 0;
    BlockReason reason;
    bool operator==(const Blocked&) const = default;
  };
  struct ActFailed {
    TransportActKind act = TransportActKind::Paste;
    bool operator==(const ActFailed&) const = default;
  };
  struct ActUndispatched {
    TransportActKind act = TransportActKind::Paste;
    bool operator==(const ActUndispatched&) const = default;
  };
  struct Misbound {
    MisboundBinding what = MisboundBinding::Confirmation;
    bool operator==(const Misbound&) const = default;
  };
  struct Declined {
    bool operator==(const Declined&) const = default;
  };

  std::variant<Delivered, Attached, Blocked, ActFailed, ActUndispatched, Misbound, Declined> value;
  bool operator==(const AttemptOutcome&) const = default;
};

struct Attempt {
  SessionKey target;
  AttemptOutcome outcome;
  bool operator==(const Attempt&) const = default;
};

// The record of the latest validation point.
struct ValidationRecord {
  support::MonotonicInstant at;  // the observation instant
  std::uint64_t seq = 0;         // the Drop's validation count after this point
  CheckResults checks{};
  SlotStates capabilities{};
  PointIndex point = 0;

  // The distance between the observation and now, and whether the observation lies
  // after now.
  std::pair<std::chrono::nanoseconds, bool> age_at(support::MonotonicInstant now) const;
  bool operator==(const ValidationRecord&) const = default;
};

// The act sent and not yet reported.
struct OutstandingAct {
  std::uint64_t token = 0;
  TransportActKind kind = TransportActKind::Paste;
  std::uint8_t mode = 2;  // for Enter the send mode of its authorisation, otherwise 2
  bool operator==(const OutstandingAct&) const = default;
};

// Leave to press Enter, granted on one validation record of one Drop.
struct SendAuthorisation {
  DropId drop_id;
  std::uint64_t seq = 0;
  std::uint8_t mode = 0;  // 0 plain, 1 confirmed by the user
  bool operator==(const SendAuthorisation&) const = default;
};

// The data every state shares. Held on the heap by its flight and never moved, so a
// moved-from flight holds nothing and releases nothing.
class DropInner {
 public:
  // A new Drop: its bundle's images are pinned at once.
  DropInner(ContextBundle bundle, DropId drop_id, std::shared_ptr<DropJournal> journal);
  DropInner(const DropInner&) = delete;
  DropInner& operator=(const DropInner&) = delete;
  // Writes the "abandoned" release when the Drop was never released.
  ~DropInner();

  const ContextBundle& bundle() const { return bundle_; }
  const std::vector<Attempt>& attempts() const { return attempts_; }
  const std::vector<std::string>& removed_captures() const { return removed_captures_; }
  const std::optional<ContextInputFeedback>& input_feedback() const { return input_feedback_; }
  const std::optional<SessionKey>& target() const { return target_; }
  const std::optional<ValidationRecord>& last_validation() const { return last_validation_; }
  const std::optional<OutstandingAct>& outstanding_act() const { return outstanding_act_; }
  DropId drop_id() const { return drop_id_; }
  // The transport reported the paste performed and read it back: the text is in the
  // target's pane, whatever became of the Enter after it.
  bool text_in_pane() const { return text_in_pane_; }
  std::uint64_t validations() const { return validations_; }
  std::uint32_t confirmations() const { return confirmations_; }
  bool released() const { return released_; }

  // Appends an attempt for the current target; nothing without a target.
  void push_attempt(AttemptOutcome outcome);
  // Writes a pin record unless the list is empty.
  void pin(const std::vector<std::string>& capture_ids);
  // Writes the release record once.
  void release(ReleaseDisposition disposition);

 private:
  template <typename S>
  friend class Flight;
  friend class DropFsm;
  friend struct DropFailure;
  friend struct DropMachine;

  ContextBundle bundle_;
  std::vector<Attempt> attempts_;
  std::vector<std::string> removed_captures_;
  std::optional<ContextInputFeedback> input_feedback_;
  std::optional<SessionKey> target_;
  std::optional<ValidationRecord> last_validation_;
  std::optional<OutstandingAct> outstanding_act_;
  std::shared_ptr<DropJournal> journal_;
  DropId drop_id_;
  std::uint64_t validations_ = 0;
  std::uint32_t confirmations_ = 0;
  bool text_in_pane_ = false;
  bool released_ = false;
};

template <typename S>
class Flight;

namespace flight {
struct Captured {};
struct TargetSelected {};
struct Validated1 {};
struct AwaitingConfirm {};
struct Validated2 {};
struct PasteDispatched {};
struct Pasted {};
struct Validated3 {};
struct EnterDispatched {};
struct Sent {};
struct Focusing {};
struct FocusDispatched {};
struct Done {};
struct Cancelled {};
struct Retargeting {};
}  // namespace flight

// A failed Drop: its data and why it failed. It ends with give_up, or the actor sends it
// back to target choice.
struct DropFailure {
  std::unique_ptr<DropInner> inner;
  FailureCause cause;
  // The refusal of a validation point, when that is why the Drop failed.
  std::optional<SafetyBlockRecord> block;

  // Releases the images as given up.
  void give_up() &&;
  // Back to target choice, the failure forgotten. Only for a Drop whose text is not in a
  // pane already: aimed again, it would be typed a second time.
  Flight<flight::Retargeting> retarget() &&;
};

template <typename S>
using Next = support::Result<Flight<S>, DropFailure>;

// The transitions' work, on the Drop's data; Flight<S> only decides which of them a
// state offers.
struct DropMachine {
  using InnerPtr = std::unique_ptr<DropInner>;
  using Step = support::Result<InnerPtr, DropFailure>;

  static InnerPtr select(InnerPtr inner, SessionKey target, bool forget_validation);
  static InnerPtr end(InnerPtr inner, ReleaseDisposition disposition);
  static Step evaluate(InnerPtr inner, PointIndex point, ObservedStatus observed,
                       const PointContext& context, support::MonotonicInstant now);
  static DropFailure refuse_unobserved(InnerPtr inner, PointIndex point, BlockReason reason);
  static Step confirmed(InnerPtr inner, DropId confirmation_drop, bool stale,
                        ObservedStatus observed, const PointContext& context,
                        support::MonotonicInstant now);
  static InnerPtr decline_and_retarget(InnerPtr inner);
  static Step dispatch_paste(InnerPtr inner, ActQueue& acts, const InjectionRequest& injection,
                             std::uint64_t token);
  static Step accept_report(InnerPtr inner, const ActReport& report, TransportActKind expected);
  static support::Result<SendAuthorisation, std::uint8_t> authorize_send(const DropInner& inner);
  static support::Result<std::pair<InnerPtr, SendAuthorisation>, DropFailure>
  authorize_send_with_confirmation(InnerPtr inner, DropId confirmation_drop, bool confirmed,
                                   ObservedStatus observed, const PointContext& context,
                                   support::MonotonicInstant now);
  static InnerPtr attach_only(InnerPtr inner, bool finish);
  static Step dispatch_send(InnerPtr inner, const SendAuthorisation& authorisation, ActQueue& acts,
                            std::uint64_t token, support::MonotonicInstant now);
  static Step dispatch_focus(InnerPtr inner, ActQueue& acts, std::uint64_t token);
  static DropFailure fail(InnerPtr inner, FailureCause cause, std::optional<AttemptOutcome> attempt,
                          std::optional<SafetyBlockRecord> block = std::nullopt);
};

template <typename S>
class Flight {
 public:
  Flight(Flight&&) noexcept = default;
  Flight& operator=(Flight&&) noexcept = default;

  const DropInner& inner() const { return *inner_; }

  // A new Drop in state Captured; its images are pinned at once.
  static Flight begin(
      ContextBundle bundle, DropId drop_id,
      std::shared_ptr<DropJournal> journal) requires std::same_as<S, flight::Captured> {
    return Flight(std::make_unique<DropInner>(std::move(bundle), drop_id, std::move(journal)));
  }

  // The chosen target; from Retargeting without the last validation record.
  Flight<flight::TargetSelected> select(SessionKey target) &&
      requires(std::same_as<S, flight::Captured> || std::same_as<S, flight::Retargeting>) {
    return Flight<flight::TargetSelected>(DropMachine::select(
        std::move(inner_), std::move(target), std::same_as<S, flight::Retargeting>));
  }

  // Release "cancelled".
  Flight<flight::Cancelled> cancel() &&
      requires(std::same_as<S, flight::Captured> || std::same_as<S, flight::TargetSelected> ||
               std::same_as<S, flight::Validated1> || std::same_as<S, flight::AwaitingConfirm>) {
    return Flight<flight::Cancelled>(
        DropMachine::end(std::move(inner_), ReleaseDisposition::Cancelled));
  }

  // Validation point 1.
  Next<flight::Validated1> validate_target(ObservedStatus observed, const PointContext& context,
                                           support::MonotonicInstant now) &&
      requires std::same_as<S, flight::TargetSelected> {
    return wrap<flight::Validated1>(
        DropMachine::evaluate(std::move(inner_), 0, std::move(observed), context, now));
  }

  // A Drop that could not be observed fails with the reason at the point.
  DropFailure refuse_unobserved(PointIndex point, BlockReason reason) &&
      requires(std::same_as<S, flight::TargetSelected> || std::same_as<S, flight::Validated1> ||
               std::same_as<S, flight::AwaitingConfirm> || std::same_as<S, flight::Pasted>) {
    return DropMachine::refuse_unobserved(std::move(inner_), point, reason);
  }

  // Validation point 2 before the images are staged on an SSH host.
  Next<flight::Validated1> judge_before_staging(ObservedStatus observed,
                                                const PointContext& context,
                                                support::MonotonicInstant now) &&
      requires std::same_as<S, flight::Validated1> {
    return wrap<flight::Validated1>(
        DropMachine::evaluate(std::move(inner_), 1, std::move(observed), context, now));
  }

  // Without `revalidate`: AwaitingConfirm, the observation dropped unjudged. With it:
  // validation point 2, then Validated2.
  support::Result<std::variant<Flight<flight::AwaitingConfirm>, Flight<flight::Validated2>>,
                  DropFailure>
      advance(bool revalidate, ObservedStatus observed, const PointContext& context,
              support::MonotonicInstant now) &&
      requires std::same_as<S, flight::Validated1> {
    using Either = std::variant<Flight<flight::AwaitingConfirm>, Flight<flight::Validated2>>;
    if (!revalidate) return Either(Flight<flight::AwaitingConfirm>(std::move(inner_)));
    auto step = DropMachine::evaluate(std::move(inner_), 1, std::move(observed), context, now);
    if (!step) return support::unexpected(std::move(step).error());
    return Either(Flight<flight::Validated2>(std::move(step).value()));
  }

  // The user's confirmation, then validation point 2.
  Next<flight::Validated2> confirmed(DropId confirmation_drop, bool stale, ObservedStatus observed,
                                     const PointContext& context, support::MonotonicInstant now) &&
      requires std::same_as<S, flight::AwaitingConfirm> {
    return wrap<flight::Validated2>(DropMachine::confirmed(
        std::move(inner_), confirmation_drop, stale, std::move(observed), context, now));
  }

  // As cancel: release "cancelled".
  Flight<flight::Cancelled> declined() && requires std::same_as<S, flight::AwaitingConfirm> {
    return std::move(*this).cancel();
  }

  Flight<flight::Retargeting> decline_and_retarget() && requires
      std::same_as<S, flight::AwaitingConfirm> {
    return Flight<flight::Retargeting>(DropMachine::decline_and_retarget(std::move(inner_)));
  }

  // Release "gaveUp"; the Drop ends.
  void give_up() && requires std::same_as<S, flight::Retargeting> {
    DropMachine::end(std::move(inner_), ReleaseDisposition::GaveUp);
  }

  // Hands the paste act to the act queue under the token.
  Next<flight::PasteDispatched> dispatch_paste(ActQueue& acts, const InjectionRequest& injection,
                                               std::uint64_t token) &&
      requires std::same_as<S, flight::Validated2> {
    return wrap<flight::PasteDispatched>(
        DropMachine::dispatch_paste(std::move(inner_), acts, injection, token));
  }

  Next<flight::Pasted> paste(const ActReport& report) && requires
      std::same_as<S, flight::PasteDispatched> {
    return wrap<flight::Pasted>(
        DropMachine::accept_report(std::move(inner_), report, TransportActKind::Paste));
  }

  // Validation point 3.
  Next<flight::Validated3> validate_before_enter(ObservedStatus observed,
                                                 const PointContext& context,
                                                 support::MonotonicInstant now) &&
      requires std::same_as<S, flight::Pasted> {
    return wrap<flight::Validated3>(
        DropMachine::evaluate(std::move(inner_), 2, std::move(observed), context, now));
  }

  // An attach-only Drop whose third look at the pane did not come back in time: its text
  // was pasted and read back, so it is delivered, and nothing more is done in the pane.
  Flight<flight::Done> attach_only_unseen() && requires std::same_as<S, flight::Pasted> {
    return Flight<flight::Done>(DropMachine::attach_only(std::move(inner_), true));
  }

  // Plain leave to press Enter when every check of the last point passed; otherwise the
  // refusal carries that point's typing result.
  support::Result<SendAuthorisation, std::uint8_t> authorize_send()
      const requires std::same_as<S, flight::Validated3> {
    return DropMachine::authorize_send(*inner_);
  }

  // Leave to press Enter after the user confirmed; validation point 3 again.
  support::Result<std::pair<Flight<flight::Validated3>, SendAuthorisation>, DropFailure>
      authorize_send_with_confirmation(DropId confirmation_drop, bool confirmed,
                                       ObservedStatus observed, const PointContext& context,
                                       support::MonotonicInstant now) &&
      requires std::same_as<S, flight::Validated3> {
    auto step = DropMachine::authorize_send_with_confirmation(
        std::move(inner_), confirmation_drop, confirmed, std::move(observed), context, now);
    if (!step) return support::unexpected(std::move(step).error());
    auto [inner, authorisation] = std::move(step).value();
    return std::pair(Flight<flight::Validated3>(std::move(inner)), authorisation);
  }

  // Ends the send path without Enter: done (released "delivered") when `finish`, else
  // Focusing.
  std::variant<Flight<flight::Done>, Flight<flight::Focusing>> attach_only(bool finish) && requires
      std::same_as<S, flight::Validated3> {
    auto inner = DropMachine::attach_only(std::move(inner_), finish);
    if (finish) return Flight<flight::Done>(std::move(inner));
    return Flight<flight::Focusing>(std::move(inner));
  }

  // Hands the Enter act over under the authorisation, which must be this Drop's and
  // granted on its current validation record, itself at most 150 ms old at `now`.
  Next<flight::EnterDispatched> dispatch_send(const SendAuthorisation& authorisation,
                                              ActQueue& acts, std::uint64_t token,
                                              support::MonotonicInstant now) &&
      requires std::same_as<S, flight::Validated3> {
    return wrap<flight::EnterDispatched>(
        DropMachine::dispatch_send(std::move(inner_), authorisation, acts, token, now));
  }

  Next<flight::Sent> send(const ActReport& report) && requires
      std::same_as<S, flight::EnterDispatched> {
    return wrap<flight::Sent>(
        DropMachine::accept_report(std::move(inner_), report, TransportActKind::Enter));
  }

  // Done (released "delivered") when `finish`, else Focusing.
  std::variant<Flight<flight::Done>, Flight<flight::Focusing>> advance(bool finish) && requires
      std::same_as<S, flight::Sent> {
    if (finish) {
      return Flight<flight::Done>(
          DropMachine::end(std::move(inner_), ReleaseDisposition::Delivered));
    }
    return Flight<flight::Focusing>(std::move(inner_));
  }

  // Hands the focus act over; the Drop is released "delivered" as it goes.
  Next<flight::FocusDispatched> dispatch_focus(ActQueue& acts, std::uint64_t token) && requires
      std::same_as<S, flight::Focusing> {
    return wrap<flight::FocusDispatched>(
        DropMachine::dispatch_focus(std::move(inner_), acts, token));
  }

  // Whatever the outcome of a matching report: released "delivered", done.
  Next<flight::Done> focus(const ActReport& report) && requires
      std::same_as<S, flight::FocusDispatched> {
    return wrap<flight::Done>(
        DropMachine::accept_report(std::move(inner_), report, TransportActKind::Focus));
  }

  // Writes the release record once, in any state.
  void release(ReleaseDisposition disposition) { inner_->release(disposition); }

 private:
  template <typename T>
  friend class Flight;
  friend class DropFsm;
  friend struct DropFailure;

  explicit Flight(std::unique_ptr<DropInner> inner) : inner_(std::move(inner)) {}

  template <typename T>
  static Next<T> wrap(DropMachine::Step step) {
    if (!step) return support::unexpected(std::move(step).error());
    return Flight<T>(std::move(step).value());
  }

  std::unique_ptr<DropInner> inner_;
};

}  // namespace tarnwick::core
