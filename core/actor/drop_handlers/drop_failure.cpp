// Failure parking and recovery actions.
#include <fmt/format.h>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/model/overloaded.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::core {
namespace {

// Ends a Drop that cannot go on: the cause of the failure becomes one diagnostic line, usually a
// toast, and a failed state kept in the Drop's slot. park_failed_from does the parking;
// fail_unobserved reaches it by first turning a Drop that still awaits a look at its pane into a
// refusal. The same cause is worded twice, by failure_texts for the user and by failure_summary
// for the log, and the two differ in what they may reveal. The advice turns on whether the text
// may already be in the pane, since a second delivery would type it twice.
constexpr std::string_view kActionA =
    "Retarget to try again, or use Copy path or Reveal in Finder to access the capture.";
constexpr std::string_view kActionB =
    "Check the pane first — the text may have arrived even though nothing was reported. Use "
    "Retarget to try again if it did not.";
constexpr std::string_view kActionC =
    "Check that pane first — the text may have arrived. Use Retarget to try again only if it did "
    "not.";
constexpr std::string_view kActionD =
    "Check the pane first — if the text is already there, attaching again would deliver it "
    "twice.";
// Replaces the advice of a failed Enter unless FailureTexts::action_for_enter is set. By then the
// paste has gone in, so this text warns against Retarget instead of offering it.
constexpr std::string_view kActionE =
    "The text is in that pane and only the Enter is in doubt. Check the pane and press Enter "
    "yourself if the prompt is still waiting — using Retarget would deliver the text a second "
    "time and submit it.";

std::string_view act_name(TransportActKind act) {
  switch (act) {
    case TransportActKind::Paste:
      return "attach";
    case TransportActKind::Enter:
      return "send";
    case TransportActKind::Focus:
      return "focus change";
  }
  // The switch has no default, so a compiler can warn when an enumerator is added; this return
  // only serves a value outside the enumeration.
  return "attach";
}

// The preposition belongs to the phrase because a focus takes none: "could not attach to work" but
// "could not bring forward work". act_name gives the noun for sentences of the form "the attach to
// work".
std::string_view act_with_to(TransportActKind act) {
  switch (act) {
    case TransportActKind::Paste:
      return "attach to";
    case TransportActKind::Enter:
      return "send to";
    case TransportActKind::Focus:
      return "bring forward";
  }
  return "attach to";
}

// An act that was only partly done: what the adapter says was not done follows as a
// clause of its own (each lane writes its evidence as one: "tmux could not paste the
// buffer …", "the text arrived, but …"), then the copy the tmux buffer still holds.
std::string unfinished_message(std::string_view act, const std::string& name,
                               std::string_view evidence, bool retained) {
  std::string message = fmt::format("Tarnwick could not finish the {} to {}", act, name);
  // Trailing full stops go because the message adds its own ending: evidence "no pane." for a
  // paste to work gives "Tarnwick could not finish the attach to work: no pane." Blank evidence
  // leaves out the colon as well.
  std::string_view clause = support::trim_white_space(evidence);
  while (clause.ends_with('.')) clause.remove_suffix(1);
  if (!clause.empty()) {
    message += ": ";
    message += clause;
  }
  message += retained ? ", and a copy of the text remains in the tmux buffer." : ".";
  return message;
}

// user_action is a view and owns nothing, so its text must live until park_failed_from copies it
// into the toast; the constants above do.
struct FailureTexts {
  std::string message;
  std::string_view user_action;
  // Empty for a misbound report, which is tied to no act; park_failed_from reads this to recognise
  // a failed Enter.
  std::optional<TransportActKind> act;
  // The user action holds for an Enter too (otherwise an Enter's is said for it).
  bool action_for_enter = false;
};

// An empty result means no toast. That is the case for Blocked, whose cause is still logged and
// stored by park_failed_from.
std::optional<FailureTexts> failure_texts(const FailureCause& cause, const std::string& name,
                                          bool timed_out) {
  return std::visit(
      Overloaded{
          [](const FailureCause::Blocked&) -> std::optional<FailureTexts> { return std::nullopt; },
          [&](const FailureCause::Undispatched& u) -> std::optional<FailureTexts> {
            return FailureTexts{fmt::format("Tarnwick could not {} {}.", act_with_to(u.act), name),
                                kActionA, u.act};
          },
          [&](const FailureCause::Misbound&) -> std::optional<FailureTexts> {
            return FailureTexts{fmt::format("Tarnwick could not complete the drop to {}.", name),
                                kActionA, std::nullopt};
          },
          [&](const FailureCause::ActFailed& f) -> std::optional<FailureTexts> {
            const auto act = act_name(f.act);
            // Tested before the outcome, which is not consulted after a timeout. The other causes
            // ignore the flag.
            if (timed_out) {
              return FailureTexts{
                  fmt::format("Tarnwick did not hear back about the {} to {}.", act, name),
                  kActionB, f.act};
            }
            // Each inner lambda returns a plain FailureTexts because std::visit needs one common
            // return type; the enclosing lambda's declared type wraps it in the optional. The
            // generic lambda at the end takes only outcomes without a lambda of their own.
            return std::visit(
                Overloaded{
                    [&](const InjectionOutcome::Unconfirmed&) {
                      return FailureTexts{
                          fmt::format("Tarnwick could not confirm the {} to {}.", act, name),
                          kActionC, f.act};
                    },
                    [&](const InjectionOutcome::PartiallyPerformed& p) {
                      return FailureTexts{unfinished_message(act, name, p.evidence, p.retained),
                                          kActionD, f.act};
                    },
                    [&](const InjectionOutcome::Failed& failed) {
                      if (!failed.held_back) {
                        return FailureTexts{
                            fmt::format("Tarnwick could not {} {}.", act_with_to(f.act), name),
                            kActionA, f.act};
                      }
                      const HeldBack held = *failed.held_back;
                      // The final true keeps this remedy from being replaced by kActionE: the
                      // Enter is known not to have been pressed, so nothing about it is in doubt.
                      if (f.act == TransportActKind::Enter) {
                        return FailureTexts{fmt::format("Tarnwick did not press Enter in {}: {}.",
                                                        name, held_back_clause(held)),
                                            kHeldBackEnterRemedy, f.act, true};
                      }
                      return FailureTexts{
                          fmt::format("Tarnwick did not {} {}: {}, so nothing was sent.",
                                      act_with_to(f.act), name, held_back_clause(held)),
                          held_back_paste_remedy(held), f.act};
                    },
                    [&](const auto&) {
                      return FailureTexts{
                          fmt::format("Tarnwick could not {} {}.", act_with_to(f.act), name),
                          kActionA, f.act};
                    },
                },
                f.outcome.value);
          },
      },
      cause.value);
}

// The cause as the diagnostic line gives it: fixed words and the system's own sentences,
// never the target's name or an adapter's evidence, which may hold paths.
std::string failure_summary(const FailureCause& cause, bool timed_out) {
  auto act = [](TransportActKind kind) {
    return kind == TransportActKind::Paste   ? "paste"
           : kind == TransportActKind::Enter ? "Enter"
                                             : "focus";
  };
  return std::visit(
      Overloaded{
          [](const FailureCause::Blocked& b) {
            // Points are counted from zero inside, so index 2 is logged as validation point 3.
            return fmt::format("was refused at validation point {}: {}", b.point + 1, b.message);
          },
          [&](const FailureCause::ActFailed& f) {
            if (timed_out)
              return fmt::format("failed: no report of its {} came in time", act(f.act));
            // get_if gives null for every outcome but Failed. Anything not held back is logged by
            // its kind alone, as in "its paste was reported Unconfirmed", which keeps the evidence
            // out of the line.
            const auto* failed = std::get_if<InjectionOutcome::Failed>(&f.outcome.value);
            if (failed && failed->held_back) {
              return fmt::format("failed: its {} was held back inside tmux: {}", act(f.act),
                                 held_back_log_words(*failed->held_back));
            }
            return fmt::format("failed: its {} was reported {}", act(f.act), f.outcome.kind_name());
          },
          [&](const FailureCause::Undispatched& u) {
            return fmt::format("failed: its {} could not be handed over: {}", act(u.act),
                               u.message);
          },
          [](const FailureCause::Misbound& m) {
            return fmt::format("failed: {} did not belong to it",
                               m.what == MisboundBinding::Confirmation ? "a confirmation"
                               : m.what == MisboundBinding::SendAuthorisation
                                   ? "a send authorisation"
                                   : "an act report");
          },
      },
      cause.value);
}

// Prefers the first capture still available, then the first of all, so the toast's actions have a
// capture to name. An empty bundle yields an empty id.
std::string representative_capture(const ContextBundle& bundle) {
  for (const auto& item : bundle.items()) {
    if (item.availability == ContextBundleAvailability::Available) return item.capture_id;
  }
  return bundle.items().empty() ? std::string() : bundle.items().front().capture_id;
}

}  // namespace

// Without a drop_id the list has no ChooseAnotherSession; callers leave it out to withhold a
// second delivery.
std::vector<ToastAction> drop_recovery_actions(const std::string& capture_id,
                                               const std::optional<std::string>& drop_id) {
  std::vector<ToastAction> actions = {
      ToastAction::for_kind({ToastActionKind::CopyCapturePath{capture_id}}),
      ToastAction::for_kind({ToastActionKind::RevealCaptureInFinder{capture_id}})};
  if (drop_id) {
    actions.push_back(ToastAction::for_kind({ToastActionKind::ChooseAnotherSession{*drop_id}}));
  }
  return actions;
}

// Takes the failure by value and moves it into the slot at the end, so every step that reads it
// must come before that.
void park_failed_from(CoreState& s, DropFailure failure, bool timed_out) {
  auto& d = s.drop;
  // One line for every refused or failed Drop: its cause, and what each step took.
  support::diag(fmt::format("{} {}; steps in ms from the choice of target: {}",
                            failure.inner->drop_id().display(),
                            failure_summary(failure.cause, timed_out), d.timeline.describe()));
  d.acts.clear();
  // Used when no target was recorded or its row can no longer be found. The lookup needs
  // d.injection, which is reset further down.
  std::string name = "that session";
  if (d.injection) {
    if (auto row = drop_target_entry(s, d.injection->target)) name = toast_target_name(*row);
  }
  if (auto texts = failure_texts(failure.cause, name, timed_out)) {
    const bool enter = texts->act == TransportActKind::Enter &&
                       !std::holds_alternative<FailureCause::Misbound>(failure.cause.value);
    ToastRequest toast;
    toast.message = std::move(texts->message);
    // An unconfirmed Enter, for example, arrives with kActionC, which suggests Retarget, and
    // leaves with kActionE.
    toast.user_action =
        std::string(enter && !texts->action_for_enter ? kActionE : texts->user_action);
    const DropInner& inner = *failure.inner;
    std::optional<std::string> drop_id;
    // For an Enter the id stays empty, so the toast offers only the two capture actions.
    if (!enter) drop_id = inner.drop_id().display();
    toast.actions = drop_recovery_actions(representative_capture(inner.bundle()), drop_id);
    toast.outcome = ToastOutcome::Failure;
    toast.priority = 0;
    toast.long_dwell = true;
    // failure_toast changes only if the notice was admitted; otherwise notice_toast would not
    // stand for this failure.
    if (s.admit_drop_notice(std::move(toast))) d.failure_toast = d.notice_toast;
  }
  // Copied before the move below, which would leave the cause moved from.
  d.failure = failure.cause;
  d.injection.reset();
  d.flight.emplace(std::move(failure));
}

void fail_unobserved(CoreState& s, PointIndex point, const BlockReason& reason) {
  auto& d = s.drop;
  if (!d.flight) return;
  // The state is moved out and the slot emptied first, so that the visit can put an unaffected
  // Drop back or park_failed_from can fill the slot with the failure.
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  // Set only for the four stages named below. For any other, the generic lambda restores the
  // flight and nothing is logged or parked.
  std::optional<DropFailure> failure;
  std::visit(Overloaded{
                 [&](Flight<flight::TargetSelected>& f) {
                   failure = std::move(f).refuse_unobserved(point, reason);
                 },
                 [&](Flight<flight::Validated1>& f) {
                   failure = std::move(f).refuse_unobserved(point, reason);
                 },
                 [&](Flight<flight::AwaitingConfirm>& f) {
                   failure = std::move(f).refuse_unobserved(point, reason);
                 },
                 [&](Flight<flight::Pasted>& f) {
                   failure = std::move(f).refuse_unobserved(point, reason);
                 },
                 [&](auto& other) { d.flight.emplace(std::move(other)); },
             },
             value);
  // Not flagged as timed out even when a probe went unanswered: that wording is for acts, and the
  // reason given here already says what happened.
  if (failure) park_failed_from(s, std::move(*failure), false);
}

}  // namespace tarnwick::core
