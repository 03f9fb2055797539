// Drop start, target choice, confirmation and cancellation.
#include <fmt/format.h>

#include <utility>

#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop/drop_payload.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/model/overloaded.hpp"
#include "core/model/remote_hosts/remote_tmux_version.hpp"
#include "core/model/remote_hosts/unchecked_tmux_refusal.hpp"
#include "core/model/remote_hosts/unguarded_tmux_refusal.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

// Carries one drop from capture to target choice, confirmation, retarget or cancellation, with all
// its state kept in s.drop. begin_drop puts a Captured flight there, select_drop_target gives it a
// target, stores the injection and dispatches the first probe, and confirm_drop dispatches the
// second. decline_drop and retarget_drop bring the drop back to the choice of target, while
// cancel_drop ends it. A transition moves the flight out of its optional, consumes it and puts the
// result back, so a path that forgot the last step would lose the drop. Apart from cancel_drop, a
// successful step ends in settle_injection_turn, after the new state is in place.
constexpr std::string_view kCorrelationStale =
    "That drop changed before Tarnwick could use the choice, so nothing was sent. Choose the "
    "target again for the current drop.";
constexpr std::string_view kDropFinished =
    "That drop has already finished, so there is nothing to send. Take a new capture and try "
    "again.";
constexpr std::string_view kAlreadyTargeted =
    "This drop already has a target. Cancel it and start again if you want to send the capture "
    "somewhere else.";
constexpr std::string_view kTextInPane =
    "This drop's text is already in the pane it was sent to, so sending the drop again would "
    "deliver the text a second time.";
constexpr std::string_view kTextInPaneAction =
    "Check that pane and press Enter yourself if the prompt is still waiting, or cancel this "
    "drop and take a new capture to send it somewhere else.";

// A known agent kind gives a fixed program name, whatever the session runs at the moment. Only
// Unknown leaves the switch and falls back to the session's own command, so an Unknown entry
// running zsh expects zsh.
std::string expected_program(const SessionEntry& entry) {
  switch (entry.agent) {
    case AgentKind::ClaudeCode:
      return "claude";
    case AgentKind::Codex:
      return "codex";
    case AgentKind::Grok:
      return "grok";
    case AgentKind::OpenCode:
      return "opencode";
    case AgentKind::Unknown:
      break;
  }
  return entry.current_command;
}

// Whatever asks to aim such a Drop again, a pick of a row or a retarget, hears the same
// refusal: a pick answered otherwise would send the user round to a retarget that is
// refused in turn.
CoreError text_in_pane_refusal() { return refused(kTextInPane, kTextInPaneAction); }

// Message and remedy both come from the BlockReason, so the gates in select_drop_target hold no
// wording of their own.
CoreError block_refusal(const BlockReason& reason) {
  return refused(reason.message(), reason.remedy(0));
}

// A choice of target that is refused writes one diagnostic line, as every refused or
// failed Drop does: fixed words for why, never the session's name or path.
support::Unexpected<CoreError> refuse_choice(const CoreState& s, std::string_view why,
                                             CoreError error) {
  // A choice can be refused with no flight present, because select_drop_target tests for a missing
  // one only late; the line then says "a drop" in place of an id.
  const std::string drop =
      s.drop.flight ? s.drop.flight->inner().drop_id().display() : std::string("a drop");
  support::diag(fmt::format("{} was refused at the choice of target: {}", drop, why));
  return support::unexpected(std::move(error));
}

}  // namespace

// Only one drop is held at a time. If one is there, the items are left unused and the caller gets
// the id of the drop in the way. Otherwise the items must be non-empty and free of repeated
// captures, since anything else is fatal.
DropStart begin_drop(CoreState& s, std::vector<ContextBundleItem> items, const std::string& at,
                     SnapshotCell& cell) {
  auto& d = s.drop;
  // The test is for any flight, whatever its state, so a Failed drop also blocks a new capture
  // until it is cancelled or otherwise finished.
  if (d.flight) {
    const std::string id = d.flight->inner().drop_id().display();
    s.emit_domain_event(at, id, domain_event::CaptureIgnored{});
    drain_drop_journal(s, at);
    return {DropStart::Occupied{id}};
  }
  auto bundle = ContextBundle::try_from_items(std::move(items));
  const DropId id = d.ids.next();
  // The queue has two holders: the flight writes through the journal handle, and d.journal keeps
  // the same queue for the state's side. Both must come from this one object, or the flight's
  // records would go where nobody reads them.
  auto queue = std::make_shared<support::UnboundedQueue<DropRecord>>();
  auto journal = std::make_shared<DropJournalHandle>(queue);
  if (!bundle) support::fatal("begin_drop needs a bundle that is not empty and repeats no capture");
  ContextBundle value = std::move(bundle).value();
  auto flight = Flight<flight::Captured>::begin(std::move(value), id, journal);

  s.snapshot.active_browse.reset();
  d.candidates = freeze_candidates(s);
  d.flight.emplace(std::move(flight));
  s.presented_drop_id.reset();
  d.journal = std::move(queue);
  // What these fields hold belongs to the previous drop. They are emptied before
  // settle_injection_turn runs below, so that the turn does not act on an old failure or injection
  // while the new flight is in place.
  d.deferred.clear();
  d.settled.reset();
  d.acts.clear();
  // Until this Drop has an outcome, the last Drop's notice stays as the earlier one.
  if (d.notice_toast) d.earlier_notice_toast = std::exchange(d.notice_toast, std::nullopt);
  d.failure.reset();
  d.injection.reset();

  settle_injection_turn(s, at, cell);
  return {DropStart::Started{id.display()}};
}

// The checks run in a fixed order and the first refusal wins, so the order decides what the user
// is told. Up to the transition in step 14 nothing in s.drop is changed, and a refused choice
// leaves the drop ready for another try. Without a correlation the first check is skipped.
support::Result<void, CoreError> select_drop_target(
    CoreState& s, const std::optional<DropSelectionCorrelation>& correlation, const SessionKey& key,
    const std::string& at, support::MonotonicInstant now, const DropContext& context,
    std::optional<DropIntent> intent_arg, DropPorts ports, SnapshotCell& cell) {
  auto& d = s.drop;
  // A caller that names no intent gets AttachOnly, so sending has to be asked for explicitly. The
  // intent and agent gates below test for AttachAndSend alone.
  const DropIntent intent = intent_arg.value_or(DropIntent::AttachOnly);
  // 1. Correlation.
  if (correlation && !drop_matches_correlation(s, *correlation)) {
    return refuse_choice(s, "the drop changed before the choice arrived",
                         CoreError::stale(kCorrelationStale));
  }
  // A failed Drop whose text went into a pane stays where it is, whichever row is picked.
  if (d.flight && d.flight->state() == DropState::Failed && d.flight->inner().text_in_pane()) {
    return refuse_choice(s, "its text is already in a pane", text_in_pane_refusal());
  }
  // 2, 3. The session: the registry's refusal says whether it left or was replaced.
  if (auto resolved = s.resolve_session(key); !resolved) {
    return refuse_choice(s, "the session is gone or was replaced", resolved.error());
  }
  auto entry = s.session_entry(key);
  // A key that resolves in the registry may still have no listed entry. Everything below
  // dereferences the entry, so this test has to stay ahead of it.
  if (!entry) {
    return refuse_choice(s, "the session is not listed", CoreError::stale_unknown_session(key));
  }
  // 4, 5. Terminals Tarnwick cannot type into.
  if (key.transport == Transport::AppleTerminal &&
      entry->attachability == Attachability::DetectOnly) {
    return refuse_choice(
        s, "the terminal cannot hold text on its input line without running it",
        refused("This terminal has no way to leave text on the input line without running it, so "
                "Tarnwick will not put text there. Copying the path still works.",
                "Copy the path and paste it yourself, or pick a target Tarnwick can act on."));
  }
  // Here DetectOnly is the transport itself, while the check above reads the attachability of an
  // Apple Terminal entry. An Apple Terminal session with any other attachability passes both.
  if (key.transport == Transport::DetectOnly) {
    return refuse_choice(
        s, "Tarnwick cannot act on that terminal",
        refused(
            "Tarnwick can see this terminal but cannot act on it. Copying the path still works.",
            "Copy the path and paste it yourself, or pick a target Tarnwick can act on."));
  }
  // 6. Paste-block capability, the remote step and the deadline span.
  bool paste_block_capable =
      key.transport == Transport::Tmux &&
      remote_tmux_reports_bracket_flag(s.registry.observed_tmux_version(key).value_or(""));
  // Stays empty for every transport but SshTmux, and later decides whether the injection carries
  // the drop's context along.
  std::optional<std::string> remote_alias;
  bool expects_request_file = false;
  // A copy, because the remote branch changes request_file for rendering only. The caller's
  // context must stay as it came, since a remote injection stores it below.
  DropContext rendered = context;
  if (key.transport == Transport::SshTmux) {
    auto version = s.registry.observed_tmux_version(key);
    // The value computed above is false for SshTmux, so it is worked out again here. A host whose
    // tmux version was not observed counts as not capable.
    paste_block_capable = version && remote_tmux_reports_bracket_flag(*version);
    // Until the images are on the host the payload is only judged, never typed; a local
    // request file is never pointed to from a remote pane.
    rendered.request_file.reset();
    if (!paste_block_capable) {
      auto contents = request_file_contents(context, *entry);
      // Both layers must hold a value: a failed lookup and a lookup that finds no contents alike
      // leave the payload without a request file. The placeholder lets the payload be rendered and
      // judged before a path on the host is known.
      if (contents && *contents) {
        expects_request_file = true;
        rendered.request_file = std::string(kRequestFilePlaceholder);
      }
    }
    if (!entry->remote_host) {
      return refuse_choice(s, "the session's host is not listed",
                           CoreError::stale_unknown_session(key));
    }
    // A guard that was never observed is treated as Unanswered, so only an explicit Evaluated lets
    // the choice go on.
    switch (s.registry.observed_remote_guard(key).value_or(GuardCheckAnswer::Unanswered)) {
      case GuardCheckAnswer::Evaluated:
        break;
      // Every act there would be held back inside the host's tmux: refused before
      // anything is uploaded.
      case GuardCheckAnswer::Misread:
        return refuse_choice(s, "the host's tmux did not evaluate the guard of Tarnwick's acts",
                             unguarded_tmux_refusal(*entry->remote_host, version.value_or("")));
      // No server answered the check when the host was scanned (one restarted then, say):
      // nothing is known of that tmux, so the host is scanned again and the choice waits
      // for the refreshed list.
      case GuardCheckAnswer::Unanswered:
        // The scan's result is ignored on purpose of the flow: the choice is refused whether or
        // not a scan could be requested, and without a remote_scan port none is asked for.
        if (ports.remote_scan) (void)s.request_remote_scan(*ports.remote_scan, cell);
        return refuse_choice(s, "the host's tmux gave no answer to the guard's check",
                             unchecked_tmux_refusal(*entry->remote_host));
    }
    remote_alias = entry->remote_host->alias;
  }
  // 8. The payload.
  auto payload = render_drop_payload(*entry, rendered, paste_block_capable);
  if (!payload) {
    return refuse_choice(s, "the prompt could not be made from its template",
                         template_refusal(payload.error()));
  }
  // 9. Intent gate.
  if (intent == DropIntent::AttachAndSend && !s.snapshot.settings.attach_and_send_enabled) {
    const auto reason = BlockReason::attach_and_send_off();
    return refuse_choice(s, reason.message(), block_refusal(reason));
  }
  // 10. Bundle gate.
  if (const auto ordinal =
          d.flight ? d.flight->inner().bundle().first_unavailable_ordinal() : std::nullopt) {
    // Ordinals count from one, so ordinal 2 in a bundle of three reads items[1]; the size test
    // guards that index. Unreachable is told apart from other kinds of unavailability because the
    // reason is built differently for it.
    const auto& items = d.flight->inner().bundle().items();
    const bool unanswered = *ordinal <= items.size() && items[*ordinal - 1].availability ==
                                                            ContextBundleAvailability::Unreachable;
    const auto reason = BlockReason::image_unavailable(*ordinal, unanswered);
    return refuse_choice(s, reason.message(), block_refusal(reason));
  }
  // 11. Agent gate.
  if (intent == DropIntent::AttachAndSend && entry->status == AgentStatus::Waiting) {
    // Only a drop that would also send is held back by a Waiting agent; AttachOnly to the same
    // session passes.
    const auto reason = BlockReason::agent_awaiting_answer();
    return refuse_choice(s, reason.message(), block_refusal(reason));
  }
  // 12. The Drop.
  if (!d.flight) {
    // The earlier steps test d.flight for themselves; from here on it may be dereferenced freely.
    // With no flight and a vanished session, the user therefore hears about the session first.
    return refuse_choice(s, "the drop has already finished", CoreError::stale(kDropFinished));
  }
  const DropId id = d.flight->inner().drop_id();
  // 13. Descriptor and designation.
  auto descriptor = TargetDescriptor::capture(s.registry, key);
  // 14. The transition.
  auto value = std::move(*d.flight).take();
  // Moving from an optional leaves it engaged, so it is reset before a handler emplaces the next
  // flight. Each handler must emplace one. The two typed handlers win over the generic one for
  // their own states, and the generic one puts any other flight back as it was.
  d.flight.reset();
  bool selected = false;
  std::visit(Overloaded{
                 [&](Flight<flight::Captured>& f) {
                   d.flight.emplace(std::move(f).select(key));
                   selected = true;
                 },
                 [&](Flight<flight::Retargeting>& f) {
                   d.flight.emplace(std::move(f).select(key));
                   selected = true;
                 },
                 [&](auto& other) { d.flight.emplace(std::move(other)); },
             },
             value);
  if (!selected) {
    // A Failed drop whose text is not in a pane ends here too: retarget_drop has to move it to
    // Retargeting before a row can be picked again.
    return refuse_choice(s, "the drop already has a target", CoreError::stale(kAlreadyTargeted));
  }
  // 15. Designation and pending injection.
  d.designation =
      HistoryDesignation{id, intent, descriptor, TargetDisplay::from(*entry), context.user_note};
  DropInjection injection;
  injection.target = key;
  injection.payload = std::move(payload).value();
  // The two names can differ. A Codex session whose current command is node stores node as the
  // selected command and codex as the expected program.
  injection.selected_command = entry->current_command;
  injection.expected_program = expected_program(*entry);
  injection.descriptor = descriptor;
  injection.deadline = now + drop_deadline_span(key.transport);
  injection.drop_id = id;
  injection.send_grant = intent == DropIntent::AttachAndSend ? 1 : 2;
  injection.paste_block_capable = paste_block_capable;
  injection.intent = intent;
  injection.remote_alias = std::move(remote_alias);
  // Stores the caller's context, not the rendered copy, whose request_file was removed or replaced
  // by the placeholder.
  if (injection.remote_alias) injection.context = context;
  injection.expects_request_file = expects_request_file;
  d.injection = std::move(injection);
  d.failure.reset();
  // The deadline is read from d.injection because the local one has been moved from. The injection
  // must be stored before this call and before the probe that follows.
  d.timeline.chose(now, d.injection->deadline);
  // 16. The first probe.
  dispatch_probe(s, 0, now, ports);
  // 17.
  settle_injection_turn(s, at, cell);
  // Success means that the choice was accepted and the first probe dispatched, not that the text
  // has reached the pane.
  return {};
}

// Returns false and changes nothing unless the flight awaits confirmation, the id matches the
// confirmation now held, and no grant was given before. A repeated confirm is therefore harmless
// to the state.
bool confirm_drop(CoreState& s, std::string_view confirmation_id, const std::string& at,
                  support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell) {
  auto& d = s.drop;
  if (!d.flight || d.flight->state() != DropState::AwaitingConfirm || !d.injection) return false;
  auto& injection = *d.injection;
  if (!injection.confirmation || injection.confirmation->id != confirmation_id ||
      injection.confirmation_grant) {
    return false;
  }
  // The presence of the grant closes this confirmation: a second confirm_drop or a late
  // decline_drop with the same id returns false.
  injection.confirmation_grant = ConfirmationGrant{injection.drop_id, false};
  injection.user_confirmed = true;
  // The span starts afresh, so the time the user took to answer does not count. Chosen at second
  // 10 and confirmed at second 40, the drop gets 40 plus the span, not 10 plus the span.
  injection.deadline = now + drop_deadline_span(injection.target.transport);
  d.timeline.renewed(now, injection.deadline);
  // Copied out now, so that the save after the turn does not depend on the injection still being
  // there.
  bool record_notice = injection.confirmation->record_first_use;
  if (record_notice) {
    s.snapshot.settings = s.snapshot.settings.with_first_use_notice_recorded(injection.target);
  }
  dispatch_probe(s, 1, now, ports);
  settle_injection_turn(s, at, cell);
  // A save that cannot be queued leaves a health entry, which the pages must see.
  if (record_notice &&
      !s.dispatch_port_request(persist::SaveSettings{s.snapshot.settings}).queued()) {
    s.publish(cell);
  }
  // The answer concerns the confirmation alone and stays true even when the settings could not be
  // queued for saving.
  return true;
}

bool decline_drop(CoreState& s, std::string_view confirmation_id, const std::string& at,
                  SnapshotCell& cell) {
  auto& d = s.drop;
  if (!d.flight || !d.injection) return false;
  auto& injection = *d.injection;
  if (!injection.confirmation || injection.confirmation->id != confirmation_id ||
      injection.confirmation_grant) {
    return false;
  }
  // Reached only with a matching, ungranted confirmation. If the flight is in another state, the
  // journal is drained and the drop stays as it is.
  if (d.flight->state() != DropState::AwaitingConfirm) {
    drain_drop_journal(s, at);
    return false;
  }
  // The std::get below relies on the state check just made: on any other alternative it would
  // throw, with d.flight already emptied.
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  d.flight.emplace(
      std::move(std::get<Flight<flight::AwaitingConfirm>>(value)).decline_and_retarget());
  // The injection describes the declined target, so it goes with it; the next choice builds a new
  // one with its own payload and deadline.
  d.injection.reset();
  settle_injection_turn(s, at, cell);
  return true;
}

// There are three answers: false when no Failed drop is there to retarget, an error when its text
// is already in a pane, and true when a new target may be chosen.
support::Result<bool, CoreError> retarget_drop(CoreState& s, const std::string& at,
                                               SnapshotCell& cell) {
  auto& d = s.drop;
  if (!d.flight) return false;
  if (d.flight->state() != DropState::Failed) {
    drain_drop_journal(s, at);
    return false;
  }
  // Pasted and read back, the text stays in that pane whatever became of the Enter: a
  // second try, even on the same row, would type it again.
  if (d.flight->inner().text_in_pane()) {
    support::diag(fmt::format("{} was not sent again: its text is already in a pane",
                              d.flight->inner().drop_id().display()));
    drain_drop_journal(s, at);
    return support::unexpected(text_in_pane_refusal());
  }
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  d.flight.emplace(std::move(std::get<DropFailure>(value)).retarget());
  // The failure and its toast belong to the attempt being left. The toast is retired before its
  // handle is cleared, since the handle is needed to name it.
  d.failure.reset();
  if (d.failure_toast) {
    s.retire_toast(*d.failure_toast);
    d.failure_toast.reset();
  }
  settle_injection_turn(s, at, cell);
  return true;
}

// Ends the drop only from the states named in the visitor. In any other state the flight is put
// back untouched, the journal is drained and the caller gets false.
bool cancel_drop(CoreState& s, const std::string& at, SnapshotCell& cell) {
  auto& d = s.drop;
  if (!d.flight) return false;
  auto value = std::move(*d.flight).take();
  d.flight.reset();
  bool ended = true;
  std::visit(
      Overloaded{
          [&](Flight<flight::Captured>& f) { d.flight.emplace(std::move(f).cancel()); },
          [&](Flight<flight::TargetSelected>& f) { d.flight.emplace(std::move(f).cancel()); },
          [&](Flight<flight::Validated1>& f) { d.flight.emplace(std::move(f).cancel()); },
          [&](Flight<flight::AwaitingConfirm>& f) { d.flight.emplace(std::move(f).cancel()); },
          [&](DropFailure& f) {
            // A Failed flight, like a Retargeting one below, is not cancelled into a new state; it
            // releases what it holds as given up and is put back in the same state.
            f.inner->release(ReleaseDisposition::GaveUp);
            d.flight.emplace(std::move(f));
          },
          [&](Flight<flight::Retargeting>& f) {
            f.release(ReleaseDisposition::GaveUp);
            d.flight.emplace(std::move(f));
          },
          [&](auto& other) {
            d.flight.emplace(std::move(other));
            ended = false;
          },
      },
      value);
  if (!ended) {
    drain_drop_journal(s, at);
    return false;
  }
  // The event takes its id from the flight, so it is emitted before finish_drop closes the drop.
  // This path does not go through settle_injection_turn and publishes for itself at the end.
  s.emit_domain_event(at, d.flight->inner().drop_id().display(), domain_event::DropCancelled{});
  finish_drop(s, at, false);
  refresh_active_drop(s);
  s.publish(cell);
  return true;
}

}  // namespace tarnwick::core
