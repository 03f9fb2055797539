// Probe reports and the validated paste, with the step after
// validation point 3.
#include <fmt/format.h>

#include "core/actor/drop/drop_payload.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/drop_handlers/drop_staging.hpp"
#include "core/model/overloaded.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

// Gathers what one probe report establishes before the flight is judged. apply_probe_report fills
// it from the session list, the settings and the pane, then uses it to build the paste request,
// choose between pasting and pausing, and back the later send.
struct Readings {
  ObservedStatus observed;
  PointContext context;
  // Stays NotRead when the injection is not paste-block capable or the report carried no pane
  // observation, so Off means a pane that was really read.
  BracketReading bracket = BracketReading::NotRead;
  // The value 1 turns a bracketed multi-line paste into doubt 1, which needs the user's
  // confirmation. Other values let it through.
  std::uint8_t agent_confirmation = 1;
  // Stays true for attach-only Drops. Only the attach-and-send checks can clear it.
  bool verdict_clear = true;
  // Set when an attach-and-send would have been clear but the target may have been selected
  // automatically; it becomes the pause reason.
  bool combination = false;
};

// Starting rfind at position 0 tests only the front of the string, so "/dev/ttys003" and "ttys003"
// compare equal while a "/dev/" further along is left alone.
std::string strip_dev(const std::string& tty) {
  return tty.rfind("/dev/", 0) == 0 ? tty.substr(5) : tty;
}

// 0 match, 1 mismatch, 2 unknown.
std::uint8_t identity_outcome(const CoreState& s, const SessionKey& key,
                              const PaneObservation& observation) {
  auto identity = s.registry.observed_identity(key.id);
  // A missing tty or pid on either side counts as unknown, not as a mismatch. A pane pid of 0 or
  // an empty tty means the observation carried none.
  if (!identity || !identity->tty || !identity->pid || observation.tty.empty() ||
      observation.pane_pid == 0) {
    return 2;
  }
  const bool same = strip_dev(*identity->tty) == strip_dev(observation.tty) &&
                    *identity->pid == observation.pane_pid;
  return same ? 0 : 1;
}

void park(CoreState& s, DropFailure failure) { park_failed_from(s, std::move(failure), false); }

// Which pause a paste needs; a target in neither list pauses Unverified.
ConfirmationReason pause_kind(const CoreState& s, std::uint8_t doubt, bool preview,
                              bool combination) {
  const auto& injection = *s.drop.injection;
  auto entry = drop_target_entry(s, injection.target);
  if (!entry) return ConfirmationReason::Unverified;
  if (combination) return ConfirmationReason::Combination;
  if (injection.intent == DropIntent::AttachAndSend) {
    switch (entry->status) {
      case AgentStatus::Busy:
        return ConfirmationReason::Busy;
      case AgentStatus::Unknown:
      case AgentStatus::Offline:
        return ConfirmationReason::Unknown;
      case AgentStatus::Ready:
        // Ready alone is not enough: the agent must be one of these two kinds and must not be
        // flagged as a mismatch, otherwise the pause is reported as Unknown.
        if ((entry->agent != AgentKind::ClaudeCode && entry->agent != AgentKind::Codex) ||
            entry->agent_mismatch) {
          return ConfirmationReason::Unknown;
        }
        break;
      case AgentStatus::Waiting:
        break;
    }
  }
  if (doubt == 1) return ConfirmationReason::Unverified;
  // The first pause for a session in this run introduces it, in place of the preview.
  if (!s.snapshot.settings.has_shown_first_use_notice(injection.target)) {
    return ConfirmationReason::FirstUse;
  }
  if (preview) return ConfirmationReason::Preview;
  // Reached when no named reason applies, for instance when a Ready, recognised agent is not
  // permitted an unconfirmed send.
  return ConfirmationReason::Unknown;
}

// The caller must already have stored the AwaitingConfirm flight; this fills in the matching pause
// on the injection. Without a drop target entry, target_name keeps its default.
void park_confirmation(CoreState& s, ConfirmationReason kind) {
  auto& injection = *s.drop.injection;
  PendingConfirmation pause;
  pause.id = "confirmation-" + std::to_string(s.drop.confirmation_ids.take());
  pause.kind = kind;
  if (auto entry = drop_target_entry(s, injection.target)) {
    pause.target_name = toast_target_name(*entry);
  }
  pause.preview = s.snapshot.settings.injection_preview;
  // Confirming a first-use pause records its notice, so the session is not introduced
  // again in this run.
  pause.record_first_use = kind == ConfirmationReason::FirstUse;
  injection.confirmation = std::move(pause);
  // A grant left from an earlier pause would otherwise be redeemed against this one by the next
  // purpose 1 report.
  injection.confirmation_grant.reset();
  injection.waiting = std::monostate{};
}

// Consumes the validated flight and hands the paste to the port. The act is counted, logged and
// awaited only after the port accepts it, so a refused paste leaves no act to wait for.
void dispatch_validated_paste(CoreState& s, Flight<flight::Validated2> flight,
                              const InjectionRequest& request, DropPorts ports) {
  const std::uint64_t token = s.mint_token();
  auto next = std::move(flight).dispatch_paste(ports.act, request, token);
  if (!next) {
    park(s, std::move(next).error());
    return;
  }
  s.drop.flight.emplace(std::move(next).value());
  ++s.drop.pastes;
  s.drop.timeline.sent("paste");
  // The token given to the port is also recorded here and in the wait state, so all three refer to
  // the same act.
  s.drop.acts.push_back({token, TransportActKind::Paste});
  s.drop.injection->waiting = AwaitedAct{token, TransportActKind::Paste};
}

bool deliver_attach_only(CoreState& s, Flight<flight::Validated3> flight, bool skip_focus,
                         const std::string& at, support::MonotonicInstant now, DropPorts ports,
                         SnapshotCell& cell);

}  // namespace

static void send_after_third_point(CoreState& s, Flight<flight::Validated3> flight,
                                   const Readings& readings, support::MonotonicInstant now,
                                   const std::string& at, DropPorts ports, SnapshotCell& cell);

namespace {

// Settles an attach-only delivery, or hands over its focus act. True when the pages
// have already been shown where the Drop now stands: a handed-over focus looks the same
// to them as the Focusing state published just before it.
bool deliver_attach_only(CoreState& s, Flight<flight::Validated3> flight, bool skip_focus,
                         const std::string& at, support::MonotonicInstant now, DropPorts ports,
                         SnapshotCell& cell) {
  // Copied because the delivery is recorded after the flight has moved on, when the key is still
  // needed.
  const SessionKey target = s.drop.injection->target;
  auto next = std::move(flight).attach_only(skip_focus);
  // The text is already in the pane, so the delivery is recorded before focus is attempted and
  // holds whether or not focus succeeds.
  record_delivery(s, target, false);
  if (auto* done = std::get_if<Flight<flight::Done>>(&next)) {
    s.drop.flight.emplace(std::move(*done));
    // The notice is built while the Drop is still in place, and admitted only after finish_drop
    // has run. The other two endings in this file keep the same order.
    auto notice = delivered_focus_notice(s);
    finish_drop(s, at, true);
    if (notice) s.admit_drop_notice(std::move(*notice));
    return false;
  }
  // The flight is stored first so that settle_injection_turn can show the Focusing state, then
  // taken out again to dispatch the act. The std::get below relies on that call leaving the flight
  // in Focusing.
  s.drop.flight.emplace(std::move(std::get<Flight<flight::Focusing>>(next)));
  settle_injection_turn(s, at, cell);
  const std::uint64_t token = s.mint_token();
  auto value = std::move(*s.drop.flight).take();
  s.drop.flight.reset();
  auto dispatched =
      std::move(std::get<Flight<flight::Focusing>>(value)).dispatch_focus(ports.act, token);
  // A focus that cannot be handed over does not undo the delivery: the returned flight is stored
  // and the Drop finishes as delivered. False tells the caller that this final state still has to
  // be published.
  if (!dispatched) {
    s.drop.flight.emplace(std::move(dispatched).error());
    auto notice = delivered_focus_notice(s);
    finish_drop(s, at, true);
    if (notice) s.admit_drop_notice(std::move(*notice));
    return false;
  }
  s.drop.flight.emplace(std::move(dispatched).value());
  s.drop.acts.push_back({token, TransportActKind::Focus});
  s.drop.injection->waiting = AwaitedAct{token, TransportActKind::Focus};
  // The focus act gets its own time span, counted from the instant passed in, which
  // apply_probe_report sets to its redemption instant.
  s.drop.injection->deadline = now + kFocusSpan;
  s.drop.timeline.sent("focus");
  s.drop.timeline.renewed(now, s.drop.injection->deadline);
  // Handing over the focus released the Drop's captures; the release goes out now.
  drain_drop_journal(s, at);
  refresh_active_drop(s);
  return true;
}

}  // namespace

// Completes an attach-only Drop whose last look at the pane failed to arrive. Any state but
// Pasted, or any other intent, returns false with nothing changed, so callers can try this first
// and fail the Drop otherwise. Publishing is left to the caller.
bool deliver_unseen_attach(CoreState& s, std::string_view why, const std::string& at) {
  auto& d = s.drop;
  if (!d.flight || d.flight->state() != DropState::Pasted || !d.injection ||
      d.injection->intent != DropIntent::AttachOnly) {
    return false;
  }
  support::diag(
      fmt::format("{} was attached without Tarnwick's last look at the pane ({}), so "
                  "the pane was not brought forward",
                  d.flight->inner().drop_id().display(), why));
  const SessionKey target = d.injection->target;
  // Taking the flight out and emptying the slot comes first because attach_only_unseen consumes
  // the Pasted flight; its result then fills the slot again.
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  d.flight.emplace(std::move(std::get<Flight<flight::Pasted>>(value)).attach_only_unseen());
  record_delivery(s, target, false);
  auto notice = delivered_focus_notice(s);
  finish_drop(s, at, true);
  if (notice) s.admit_drop_notice(std::move(*notice));
  return true;
}

// Tries for a send in three steps: the flight's own authorisation, then a one-time user grant,
// then delivery without Return. In the first two cases the flight is held until dispatch_send
// consumes it with the authorisation.
static void send_after_third_point(CoreState& s, Flight<flight::Validated3> flight,
                                   const Readings& readings, support::MonotonicInstant now,
                                   const std::string& at, DropPorts ports, SnapshotCell& cell) {
  auto& injection = *s.drop.injection;
  const std::uint64_t token = s.mint_token();
  auto authorised = flight.authorize_send();
  std::optional<Flight<flight::Validated3>> held;
  SendAuthorisation authorisation;
  if (authorised) {
    authorisation = *authorised;
    held.emplace(std::move(flight));
  } else if (injection.send_grant == 1) {
    // The grant is spent before it is tried, so a refused confirmation cannot be used for a second
    // attempt.
    injection.send_grant = 0;
    auto confirmed = std::move(flight).authorize_send_with_confirmation(
        injection.drop_id, true, readings.observed, readings.context, now);
    if (!confirmed) {
      park(s, std::move(confirmed).error());
      return;
    }
    auto [next, granted] = std::move(confirmed).value();
    authorisation = granted;
    held.emplace(std::move(next));
  } else {
    // Without focus this settles the Drop, which the caller publishes.
    deliver_attach_only(s, std::move(flight), true, at, now, ports, cell);
    return;
  }
  auto dispatched = std::move(*held).dispatch_send(authorisation, ports.act, token, now);
  if (!dispatched) {
    park(s, std::move(dispatched).error());
    return;
  }
  s.drop.flight.emplace(std::move(dispatched).value());
  s.drop.timeline.sent("Enter");
  s.drop.acts.push_back({token, TransportActKind::Enter});
  s.drop.injection->waiting = AwaitedAct{token, TransportActKind::Enter};
}

// Turns one probe answer into at most one step of the flight. Purpose 0 belongs to TargetSelected,
// 1 to Validated1 or AwaitingConfirm, and 2 to Pasted. Readings are gathered first and judged
// second, and early exits after the staleness gate must settle the turn themselves because they
// skip the call at the end.
void apply_probe_report(CoreState& s, const ProbeReport& report, const std::string& at,
                        support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell) {
  auto& d = s.drop;
  // 1. Staleness gate.
  if (!d.injection) return;
  const auto* awaited = std::get_if<AwaitedProbe>(&d.injection->waiting);
  // Only the awaited probe may advance the Drop. If probe 5 is awaited, a late answer to probe 4
  // is dropped without touching any state.
  if (!awaited || awaited->number != report.probe) return;
  // 2.
  const AwaitedProbe probe = *awaited;
  d.injection->waiting = std::monostate{};
  if (!d.flight) return;
  d.timeline.answered(report.observed_at, report.reported_at, now);
  auto& injection = *d.injection;
  const SessionKey target = injection.target;
  const auto& settings = s.snapshot.settings;

  // 3. Readings about the chosen session.
  auto entry = s.session_entry(target);
  std::optional<SessionEntry> listed;
  // Rows match on id alone, and a later match replaces an earlier one. The row's generation goes
  // into the context below, so a changed generation is left to the flight's validation.
  for (const auto& row : s.snapshot.sessions) {
    if (row.key.id == target.id) listed = row;
  }
  Readings readings;
  readings.agent_confirmation = agent_confirmation(s);
  if (injection.intent == DropIntent::AttachAndSend) {
    // The setting is read again on every report, so switching it off between two probes stops the
    // Drop even after the paste.
    if (!settings.attach_and_send_enabled) {
      fail_unobserved(s, probe.purpose, BlockReason::attach_and_send_off());
      settle_injection_turn(s, at, cell);
      return;
    }
    // A session that is no longer listed counts as Offline, which keeps verdict_clear false.
    const AgentStatus status = listed ? listed->status : AgentStatus::Offline;
    // An agent waiting for an answer stops an attach-and-send at any purpose, since the text or
    // the Return could be taken as that answer.
    if (status == AgentStatus::Waiting) {
      fail_unobserved(s, probe.purpose, BlockReason::agent_awaiting_answer());
      settle_injection_turn(s, at, cell);
      return;
    }
    bool clear = status == AgentStatus::Ready && permits_unconfirmed_send(s, target);
    // Reached only when nothing else stands in the way. Clearing the verdict here forces a pause,
    // and the combination flag makes pause_kind name it.
    if (clear && settings.attach_and_send_enabled && settings.auto_select_sole_target) {
      readings.combination = true;
      clear = false;
    }
    readings.verdict_clear = clear;
  }

  // Ghostty reports the surface it found in place of a pane observation.
  std::optional<GhosttyProbeJudgement> ghostty;
  if (target.transport == Transport::Ghostty) {
    auto judged =
        judge_ghostty_probe(s.registry, target, report.ghostty, report.foreground,
                            report.reported_at, now, injection.intent == DropIntent::AttachAndSend);
    if (!judged) {
      fail_unobserved(s, probe.purpose, judged.error());
      settle_injection_turn(s, at, cell);
      return;
    }
    ghostty = std::move(judged).value();
  }

  // 4. Observation judgement (tmux, iTerm2, cmux, SSH tmux: a pane observation).
  const auto* observation = std::get_if<PaneObservation>(&report.pane);
  if (!observation && !ghostty) {
    if (std::holds_alternative<ProbeReport::ReadingFailed>(report.pane)) {
      fail_unobserved(s, probe.purpose, BlockReason::mismatch(Check::Session));
    } else if (std::holds_alternative<ProbeReport::PaneDead>(report.pane)) {
      fail_unobserved(s, probe.purpose, BlockReason::program_exited());
    } else if (std::holds_alternative<ProbeReport::ServerReplaced>(report.pane)) {
      fail_unobserved(s, probe.purpose, BlockReason::server_replaced());
    } else if (probe.purpose == 2 &&
               deliver_unseen_attach(s, "the terminal's answer came without a reading", at)) {
      // The text is in the pane; only the look that would clear the focus is missing.
    } else {
      fail_unobserved(s, probe.purpose, BlockReason::unverified(Check::Session));
    }
    settle_injection_turn(s, at, cell);
    return;
  }
  // The reported observation time counts only if it lies between sending and reporting. With a
  // probe sent at 100 and reported at 140, 120 is kept, while 90, 150 or no time falls back to
  // 100, the earliest and so most cautious choice.
  const support::MonotonicInstant observed_at = report.observed_at &&
                                                        *report.observed_at >= probe.sent_at &&
                                                        *report.observed_at <= report.reported_at
                                                    ? *report.observed_at
                                                    : probe.sent_at;
  const bool ssh = target.transport == Transport::SshTmux;
  readings.observed.status =
      ghostty ? ghostty->status : to_target_status(*observation, report.foreground, 2);
  readings.observed.at = observed_at;
  if (ssh) readings.observed.answered_at = report.reported_at;
  // Ghostty without a pane observation ends up as NotRead, the same as an injection that cannot
  // take a pasted block.
  readings.bracket = injection.paste_block_capable && observation
                         ? (observation->bracketed_paste ? BracketReading::On : BracketReading::Off)
                         : BracketReading::NotRead;
  // A pane that takes no pasted block gets the built-in prompt on one line. Only while
  // nothing is in the pane: from the paste on, every check is of the text it was given.
  if (readings.bracket == BracketReading::Off && !d.flight->inner().text_in_pane()) {
    // This must come before multi_line is computed and the request is built, because both read the
    // payload text it may change.
    injection.payload.settle_on_one_line();
  }
  auto& context = readings.context;
  context.expected_command = injection.expected_program;
  // An unlisted session is given generation 0.
  context.observed_generation = listed ? listed->key.generation : 0;
  // The facts never depend on the intent; whether Return is wanted is added after them.
  context.demand = ghostty ? ghostty->demand : s.capability_facts_for(target, report.native_facts);
  context.demand.enter_wanted = injection.intent == DropIntent::AttachAndSend;
  context.identity = identity_outcome(s, target, ghostty ? ghostty->seen : *observation);
  context.bracketed_paste = readings.bracket == BracketReading::On    ? 0
                            : readings.bracket == BracketReading::Off ? 1
                                                                      : 2;
  context.agent_recognition = readings.agent_confirmation == 1 ? 1 : 0;
  context.multi_line = PayloadShape::of(injection.payload.text).multi_line;
  context.text_in_pane = d.flight->inner().text_in_pane();

  // 6. Redemption instant, then by state and purpose.
  const support::MonotonicInstant redemption =
      ssh ? std::max(report.reported_at, now) : report.reported_at;
  // The slot is empty during the visit, so each branch must store a flight again or park the
  // failure. The handlers move out of value, which owns the flight until then.
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  bool settled_already = false;
  // For a report whose purpose does not fit the state. It restores the wait cleared at the start,
  // so the Drop stands as it did before the report.
  auto put_back = [&](auto& flight) {
    d.flight.emplace(std::move(flight));
    d.injection->waiting = probe;
  };
  std::visit(
      Overloaded{
          [&](Flight<flight::TargetSelected>& f) {
            if (probe.purpose != 0) return put_back(f);
            auto next = std::move(f).validate_target(readings.observed, context, redemption);
            if (!next) return park(s, std::move(next).error());
            d.flight.emplace(std::move(next).value());
            // Passing the first point immediately asks for the purpose 1 probe, whose report will
            // find the flight in Validated1.
            dispatch_probe(s, 1, redemption, ports);
          },
          [&](Flight<flight::Validated1>& f) {
            if (probe.purpose != 1) return put_back(f);
            const bool multi = context.multi_line;
            // 0 means no doubt, 1 a bracketed multi-line paste that needs confirmation, 2 a
            // multi-line paste without bracketed paste known to be on. A single-line payload is
            // always 0, whatever the pane reports.
            std::uint8_t doubt = 0;
            if (multi) {
              if (readings.bracket == BracketReading::On) {
                doubt = readings.agent_confirmation == 1 ? 1 : 0;
              } else {
                doubt = 2;
              }
            }
            auto request = injection_request(target, injection.payload.text, readings.bracket,
                                             readings.agent_confirmation);
            if (injection.remote_alias) {
              // An SSH Drop uploads its images first; whether to paste or pause is decided
              // on the probe that follows the upload. A payload that could never be typed
              // stops here, unless only the user's confirmation is missing.
              if (!request && doubt != 1) {
                return park(s, std::move(f).refuse_unobserved(1, request.error()));
              }
              auto judged =
                  std::move(f).judge_before_staging(readings.observed, context, redemption);
              if (!judged) return park(s, std::move(judged).error());
              d.flight.emplace(std::move(judged).value());
              begin_drop_staging(s, now, ports);
              return;
            }
            if (!request) {
              if (doubt == 1) {
                // Passing false asks for the paused state instead of a paste. The request is built
                // afresh once the user confirms, so the missing one is not needed now.
                auto next = std::move(f).advance(false, readings.observed, context, redemption);
                d.flight.emplace(
                    std::move(std::get<Flight<flight::AwaitingConfirm>>(std::move(next).value())));
                park_confirmation(s, ConfirmationReason::Unverified);
                return;
              }
              // Refused at validation point 2 from Validated1 (purpose 1).
              return park(s, std::move(f).refuse_unobserved(1, request.error()));
            }
            // All three conditions must hold to paste without asking. A clear single-line Drop
            // goes straight to Validated2; the same Drop with preview switched on becomes
            // AwaitingConfirm. Doubt 2 does not block here, because a payload that cannot be
            // pasted was already refused with its request.
            const bool arm = readings.verdict_clear && doubt != 1 && !settings.injection_preview;
            auto next = std::move(f).advance(arm, readings.observed, context, redemption);
            if (!next) return park(s, std::move(next).error());
            auto either = std::move(next).value();
            if (auto* ready = std::get_if<Flight<flight::Validated2>>(&either)) {
              dispatch_validated_paste(s, std::move(*ready), *request, ports);
              return;
            }
            d.flight.emplace(std::move(std::get<Flight<flight::AwaitingConfirm>>(either)));
            park_confirmation(
                s, pause_kind(s, doubt, settings.injection_preview, readings.combination));
          },
          [&](Flight<flight::AwaitingConfirm>& f) {
            if (probe.purpose != 1) return put_back(f);
            if (!injection.confirmation_grant) {
              d.flight.emplace(std::move(f));  // stays paused, waiting for nothing
              return;
            }
            // Copied and cleared before use, so one confirmation covers one attempt even if the
            // request or the validation below is refused.
            const ConfirmationGrant grant = *injection.confirmation_grant;
            injection.confirmation_grant.reset();
            // Built from this probe's readings, not those that led to the pause, since the pane
            // may have changed while the user decided.
            auto request = injection_request(target, injection.payload.text, readings.bracket,
                                             readings.agent_confirmation);
            if (!request) return park(s, std::move(f).refuse_unobserved(1, request.error()));
            auto next = std::move(f).confirmed(grant.drop_id, grant.stale, readings.observed,
                                               context, redemption);
            if (!next) return park(s, std::move(next).error());
            // The pause is removed only once the confirmation has been accepted.
            injection.confirmation.reset();
            dispatch_validated_paste(s, std::move(next).value(), *request, ports);
          },
          [&](Flight<flight::Pasted>& f) {
            if (probe.purpose != 2) return put_back(f);
            auto next = std::move(f).validate_before_enter(readings.observed, context, redemption);
            if (!next) return park(s, std::move(next).error());
            if (injection.intent == DropIntent::AttachOnly) {
              // SSH targets are never brought forward, whatever the setting says.
              const bool skip = ssh || !settings.focus_after_attach;
              // True means the Focusing state was already published, so the closing settle is
              // skipped. The send path leaves the flag false and relies on that settle.
              settled_already = deliver_attach_only(s, std::move(next).value(), skip, at,
                                                    redemption, ports, cell);
            } else {
              send_after_third_point(s, std::move(next).value(), readings, redemption, at, ports,
                                     cell);
            }
          },
          [&](auto& other) { put_back(other); },
      },
      value);
  if (!settled_already) settle_injection_turn(s, at, cell);
}

}  // namespace tarnwick::core
