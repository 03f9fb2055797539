// Browse, session jump and the focus follow-up.
#include "core/actor/browse/browse_handlers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/scans/candidate_order.hpp"
#include "core/model/registry/capability_blocker.hpp"
#include "core/model/sessions/terminal_device.hpp"

namespace tarnwick::core {
namespace {

// The remedy when the chosen row is not in the frozen list or its session has departed: only a new
// list can offer a usable row.
constexpr std::string_view kReopenList =
    "Press Esc to close this list, then ⌥⌘P to open a fresh one.";
// The failure text that expire_browse_jump puts in the report it makes up for a jump nobody
// answered.
constexpr std::string_view kNoReport =
    "Tarnwick's transport did not report on the act within the time allowed.";

// Each refused jump returns through here, so the statistic counts it exactly once. A slot jump
// that passes its own check and is then refused by jump_to_session is also counted once.
support::Result<void, CoreError> refuse(CoreState& s, CoreError error) {
  ++s.browse.statistics.jump_refusals;
  return support::unexpected(std::move(error));
}

// Matches the whole key, so a row of another generation is not found. The pointer leads into
// `registered_views` and holds only while that list is unchanged; null means no such row.
const SessionEntry* registered_row(const CoreState& s, const SessionKey& key) {
  for (const auto& row : s.registered_views) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace

// A Drop in flight is reported ahead of an open list. The id is taken only after both checks, so a
// refused start uses up no number.
BrowseStart begin_browse(CoreState& s, SnapshotCell& cell) {
  if (s.drop.flight) return {BrowseStart::DropInFlight{}};
  if (s.snapshot.active_browse) return {BrowseStart::AlreadyOpen{}};
  const std::uint64_t n = s.browse.ids.take();
  s.snapshot.active_browse = ActiveBrowse{fmt::format("browse-{}", n), freeze_candidates(s)};
  s.publish(cell);
  return {BrowseStart::Started{n}};
}

// Publishes only when there was a list to close; false tells the caller that nothing changed.
bool cancel_browse(CoreState& s, SnapshotCell& cell) {
  if (!s.snapshot.active_browse) return false;
  s.snapshot.active_browse.reset();
  s.publish(cell);
  return true;
}

// Rows are ordered first and numbered afterwards, so the numbers follow the order on screen.
std::vector<DropCandidate> freeze_candidates(const CoreState& s) {
  const auto& rows = s.snapshot.sessions;
  return numbered_candidates(
      order_candidates(rows, s.snapshot.settings.sort_recent_first, recency_map(rows)));
}

// Marks rows instead of removing them, so the remaining rows keep their numbers while the list is
// open. If a row was frozen with generation 1 and `by_id` now holds generation 2 under the same
// id, it becomes StaleGeneration; if the id is missing, it becomes Departed.
void invalidate_candidates_against(std::vector<DropCandidate>& candidates,
                                   const std::map<std::string, SessionEntry>& by_id) {
  for (auto& candidate : candidates) {
    // The first mark stays: a row marked Departed is not revived when its id appears again.
    if (candidate.invalidation) continue;
    const auto found = by_id.find(candidate.entry.key.id);
    if (found == by_id.end()) {
      candidate.invalidation = CandidateInvalidation::Departed;
    } else if (found->second.key.generation != candidate.entry.key.generation) {
      candidate.invalidation = CandidateInvalidation::StaleGeneration;
    }
  }
}

// Adds new sessions behind the existing rows, whose order and numbers stay as they are. The sort
// setting applies only among the arrivals.
void append_arrived_candidates(const CoreState& s, std::vector<DropCandidate>& candidates) {
  const auto& rows = s.snapshot.sessions;
  std::vector<SessionEntry> arrived;
  for (const auto& row : rows) {
    // Compares ids without generations, so a restarted session gets no second row; its old row is
    // left to invalidate_candidates_against.
    const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                    [&](const auto& c) { return c.entry.key.id == row.key.id; });
    if (!listed) arrived.push_back(row);
  }
  if (arrived.empty()) return;
  append_numbered_candidates(
      candidates, order_candidates(std::move(arrived), s.snapshot.settings.sort_recent_first,
                                   recency_map(rows)));
}

// Runs every check before the focus act is dispatched. Each refusal leaves the list open, so the
// user can read the reason and pick another row.
support::Result<void, CoreError> jump_to_session(CoreState& s, const SessionKey& key,
                                                 support::MonotonicInstant now, ActQueue& act,
                                                 SnapshotCell& cell) {
  // 1-3. Nothing else may be under way, and the list must be open.
  if (s.drop.flight) {
    return refuse(s, refused("A capture landed while this list was open, so Tarnwick is showing "
                             "the drop instead of the browse list.",
                             "Choose a session for the capture, or press Esc to dismiss it."));
  }
  // There is one parking place for a jump awaiting its report; a second dispatch would overwrite
  // the first one's token and plan.
  if (s.browse.parked) {
    return refuse(s, refused("Tarnwick is already moving you to a session.",
                             "Wait a moment, then try again."));
  }
  if (!s.snapshot.active_browse) {
    return refuse(s, refused("That list is no longer open, so there is no row to jump from.",
                             "Press ⌥⌘P to open the session list again."));
  }
  // 4, 5. A row of the frozen list that still names the same live session.
  const DropCandidate* candidate = nullptr;
  // `candidate` points into the open list, so it must not be used once cancel_browse has cleared
  // that list.
  for (const auto& frozen : s.snapshot.active_browse->candidates) {
    if (frozen.entry.key == key) {
      candidate = &frozen;
      break;
    }
  }
  if (candidate == nullptr) {
    return refuse(s, refused("That session is not one of the rows this list froze when it opened.",
                             kReopenList));
  }
  if (candidate->invalidation == CandidateInvalidation::Departed) {
    return refuse(s, refused("That session ended while this list was open, so there is no window "
                             "left to jump to.",
                             kReopenList));
  }
  if (candidate->invalidation == CandidateInvalidation::StaleGeneration) {
    return refuse(s, refused("That session restarted while this list was open, so this row no "
                             "longer names the session it named when the list opened.",
                             "Press Esc to close this list, then ⌥⌘P to open a fresh one and "
                             "choose the session again."));
  }
  // 6, 7. The registry still knows it, and it is running.
  if (auto resolved = s.registry.resolve(key); !resolved) {
    // The registry's own message is passed on, as a stale error and not as a refusal with a
    // remedy.
    return refuse(s, CoreError::stale(resolved.error().message));
  }
  const SessionEntry* row = registered_row(s, key);
  // A session without a registered row is treated like one known to be offline.
  if (row == nullptr || row->status == AgentStatus::Offline) {
    return refuse(s, refused("That session is offline, so there is no window to jump to.",
                             "Choose a session that is still running, or press Esc and reopen "
                             "the list with ⌥⌘P."));
  }
  // 8. Terminals that cannot be brought forward.
  if (key.transport == Transport::DetectOnly) {
    return refuse(s, refused(sentence(CapabilityBlocker::ObserveOnly),
                             remedy(CapabilityBlocker::ObserveOnly)));
  }
  if (key.transport == Transport::SshTmux) {
    return refuse(s, refused(sentence(CapabilityBlocker::RemoteFocus),
                             remedy(CapabilityBlocker::RemoteFocus)));
  }
  // 9-11. The focus act.
  const std::uint64_t token = s.mint_token();
  // No toast is handed over, so if this jump stays unconfirmed, settle_unconfirmed_focus composes
  // the message itself.
  FocusPlan plan = focus_plan(s, key, std::nullopt);
  std::optional<std::string> tty;
  // The act carries the terminal device it should find, in canonical form. Cmux sessions, and
  // those with no observed device, go out without that expectation.
  if (key.transport != Transport::Cmux) {
    if (auto observed = s.registry.observed_tty(key)) tty = canonical_tty(*observed);
  }
  auto dispatched =
      BrowseJump{key, std::nullopt}.expecting_tty(std::move(tty)).dispatch(act, token);
  if (!dispatched) {
    return refuse(s,
                  refused(dispatched.error(),
                          "Switch to that terminal window yourself, and try again in a moment."));
  }
  // Parked only once the queue has accepted the act. The token lets settle_focus_report recognise
  // the answer, and the deadline lets expire_browse_jump give up on it.
  s.browse.parked = ParkedBrowseJump{std::move(plan), now + focus_span_for(key.transport),
                                     dispatched.value(), token};
  ++s.browse.statistics.jumps_dispatched;
  // The list closes last, after a successful dispatch, and this call also publishes the change.
  cancel_browse(s, cell);
  return {};
}

// `expected_key` is the session the caller believes the slot holds. If the slot has since been
// given another session, or its session has a new key, the jump is refused instead of landing
// somewhere unexpected.
support::Result<void, CoreError> jump_to_session_slot(CoreState& s, SlotNumber slot,
                                                      const SessionKey& expected_key,
                                                      support::MonotonicInstant now, ActQueue& act,
                                                      SnapshotCell& cell) {
  // Only a target chosen in this run counts; one restored from disk shows stale.
  const auto key = s.session_slots.at(slot).current_key(s.registry, s.registered_views);
  if (!key || *key != expected_key) return refuse(s, session_slot_unavailable(slot));
  return jump_to_session(s, *key, now, act, cell);
}

// Returns the deadline still to wait for, or nothing when no jump is parked or the parked one has
// just expired. A jump expires at the deadline itself, not only after it.
std::optional<support::MonotonicInstant> expire_browse_jump(CoreState& s,
                                                            support::MonotonicInstant now,
                                                            ActQueue& act, SnapshotCell& cell) {
  if (!s.browse.parked) return std::nullopt;
  if (now < s.browse.parked->deadline) return s.browse.parked->deadline;
  ++s.browse.statistics.jumps_expired;
  // Expiry takes the normal settling path with a made-up failure carrying the parked token. It
  // names no moved client, so settling cannot start a follow-up jump, and a real report arriving
  // later finds its token no longer parked.
  ActReport report;
  report.outcome = InjectionOutcome{InjectionOutcome::Failed{std::string(kNoReport)}};
  report.token = s.browse.parked->token;
  report.kind = TransportActKind::Focus;
  settle_focus_report(s, report, now, act, cell);
  return std::nullopt;
}

FocusPlan focus_plan(const CoreState& s, const SessionKey& key, std::optional<ToastRequest> toast) {
  FocusPlan plan;
  plan.key = key;
  plan.host = s.registry.focus_host(key);
  plan.transport = key.transport;
  // Set only for a tmux session without a known host terminal while Ghostty lists a surface
  // lacking a tty; the toast then explains why no tab could be picked.
  plan.ghostty_without_tty = key.transport == Transport::Tmux && !plan.host &&
                             s.registry.ghostty_lists_a_surface_without_tty();
  plan.toast = std::move(toast);
  return plan;
}

// Returns false, changing nothing, when the report does not belong to the parked jump; true means
// it was consumed here.
bool settle_focus_report(CoreState& s, const ActReport& report, support::MonotonicInstant now,
                         ActQueue& act, SnapshotCell& cell) {
  auto& parked = s.browse.parked;
  if (!parked || parked->token != report.token || report.kind != TransportActKind::Focus) {
    return false;
  }
  // The plan is moved out before the reset, which destroys the parked jump and frees its place for
  // a follow-up.
  FocusPlan plan = std::move(parked->plan);
  parked.reset();
  const bool performed = std::holds_alternative<InjectionOutcome::Performed>(report.outcome.value);

  // Outside tmux a performed focus is the end and needs no message. For tmux, `performed` is not
  // consulted: switching a client inside tmux does not show that its terminal window is in front.
  if (plan.transport != Transport::Tmux) {
    if (!performed) settle_unconfirmed_focus(s, plan, false, cell);
    return true;
  }
  const MovedClientTty moved = moved_client_tty(report);
  // The follow-up runs only if the host terminal holds the very client that tmux moved. If another
  // client moved, raising this host would show the wrong window.
  if (plan.host && moved.tty && plan.host->runs_client(*moved.tty)) {
    // Copied because the plan's host is cleared below while its transport is still needed.
    const FocusHost host = *plan.host;
    const std::uint64_t token = s.mint_token();
    auto dispatched =
        BrowseJump{host.key, std::nullopt}.expecting_tty(moved.tty).dispatch(act, token);
    if (dispatched) {
      // Without a host the plan cannot lead to a third act, and with the host's transport the next
      // report is judged as that terminal's. The plan's key still names the tmux session, and the
      // deadline starts afresh from this report.
      plan.host.reset();
      plan.transport = host.key.transport;
      const auto deadline = now + focus_span_for(host.key.transport);
      parked = ParkedBrowseJump{std::move(plan), deadline, dispatched.value(), token};
      return true;
    }
  }
  // Also reached when the follow-up could not be queued, so the user still gets a message.
  settle_unconfirmed_focus(s, plan, moved.no_client, cell);
  return true;
}

// Builds the message for a focus that could not be confirmed. A toast carried by the plan keeps
// its wording and gains only the automation note; otherwise a new one is made and counted.
void settle_unconfirmed_focus(CoreState& s, const FocusPlan& plan, bool no_client,
                              SnapshotCell& cell) {
  std::optional<std::string> note;
  if (const auto code = automation_terminal_code(plan.transport))
    note = s.automation_settings_note(*code);
  std::optional<TmuxAttachTarget> attach;
  // Looked up only when tmux had no client to move. If the registry has no target, the general
  // message is used instead.
  if (no_client) attach = s.registry.tmux_attach_target(plan.key);

  ToastRequest toast;
  if (!plan.toast) {
    ++s.browse.statistics.unconfirmed_focus_toasts;
    if (attach) {
      toast = no_client_toast(*attach);
    } else {
      toast.message = "Tarnwick could not confirm that session's tab or window is in front.";
      toast.user_action = "If it is not visible, switch to its tab or window yourself.";
      if (plan.ghostty_without_tty) {
        toast.user_action +=
            " Ghostty 1.3.1 does not report which terminal a tab holds, so Tarnwick cannot pick a "
            "Ghostty tab for a tmux session.";
      }
      toast.user_action += note.value_or("");
      toast.outcome = ToastOutcome::Failure;
      toast.priority = 0;
      toast.long_dwell = true;
    }
  } else {
    toast = *plan.toast;
    toast.user_action += note.value_or("");
  }
  // The plan decides which admission applies, and the snapshot is published only if the toast was
  // let in.
  const bool admitted =
      plan.drop_outcome ? s.admit_drop_notice(std::move(toast)) : s.admit_toast(std::move(toast));
  if (admitted) s.publish(cell);
}

// Takes the plan's current transport: a tmux jump gives 0, but after a follow-up to an iTerm2 host
// it gives 1. Other transports have no code and so add no note.
std::optional<std::uint8_t> automation_terminal_code(Transport transport) {
  switch (transport) {
    case Transport::Tmux:
      return 0;
    case Transport::Iterm2:
      return 1;
    case Transport::AppleTerminal:
      return 2;
    case Transport::Ghostty:
      return 3;
    default:
      return std::nullopt;
  }
}

// Keeps three cases apart: no tmux fact leaves both fields at their defaults, a moved client gives
// its canonical tty if one was reported, and any other fact means there was no client to move.
MovedClientTty moved_client_tty(const ActReport& report) {
  MovedClientTty moved;
  if (!report.tmux_focus) return moved;
  if (const auto* client = std::get_if<TmuxFocusFact::MovedClient>(&report.tmux_focus->value)) {
    if (client->tty) moved.tty = canonical_tty(*client->tty);
  } else {
    moved.no_client = true;
  }
  return moved;
}

}  // namespace tarnwick::core
