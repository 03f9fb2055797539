// The Drop's journal, its projection, its settling and the small readings the drop
// handlers share.
#include <fmt/format.h>

#include <algorithm>

#include "core/actor/drop/drop_payload.hpp"
#include "core/actor/drop/safety_failure_category.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/scans/candidate_order.hpp"
#include "core/model/overloaded.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

// Turns what a Drop leaves behind into state that others can read. Journal records become domain
// events and persistence requests, the Drop in flight is projected into the snapshot's
// active_drop, and a Drop that ends becomes a history record. settle_injection_turn closes a turn
// by draining, projecting and publishing. finish_drop drains too, because the release behind its
// history record reaches it through recent_releases, but it leaves active_drop as it was until
// refresh_active_drop runs. drain_drop_pins serves turns without a timestamp and parks other
// records in deferred, which the next full drain applies first.
HistoryAttemptOutcome history_outcome(const AttemptOutcome& outcome) {
  using K = HistoryAttemptOutcome::Known;
  return std::visit(Overloaded{
                        [](const AttemptOutcome::Delivered&) { return K::Delivered; },
                        [](const AttemptOutcome::Attached&) { return K::Attached; },
                        [](const AttemptOutcome::Blocked&) { return K::Blocked; },
                        [](const AttemptOutcome::ActFailed&) { return K::ActFailed; },
                        [](const AttemptOutcome::ActUndispatched&) { return K::ActUndispatched; },
                        [](const AttemptOutcome::Misbound&) { return K::Misbound; },
                        [](const AttemptOutcome::Declined&) { return K::Declined; },
                    },
                    outcome.value);
}

// Says what the history gave up to stay within the file Tarnwick reads back.
void tell_history_trim(const DropId& id, const HistoryTrim& trim) {
  constexpr std::size_t kMiB = kHistoryMaxFileBytes >> 20;
  if (trim.record_left_out) {
    support::diag(fmt::format(
        "{} was left out of Recent Drops: even without its note, its record is larger than "
        "the {} MiB that Tarnwick reads back",
        id.display(), kMiB));
  }
  if (trim.note_shortened) {
    support::diag(fmt::format(
        "the note of {} was shortened in Recent Drops: the whole note is larger than the {} "
        "MiB that Tarnwick reads back",
        id.display(), kMiB));
  }
  if (trim.removed_for_size > 0) {
    support::diag(fmt::format(
        "{} older Drop{} removed from Recent Drops to keep it within the {} MiB that Tarnwick "
        "reads back",
        trim.removed_for_size, trim.removed_for_size == 1 ? " was" : "s were", kMiB));
  }
}

HistoryResult history_result(ReleaseDisposition disposition) {
  using K = HistoryResult::Known;
  switch (disposition) {
    case ReleaseDisposition::Delivered:
      return K::Done;
    case ReleaseDisposition::GaveUp:
      return K::Failed;
    case ReleaseDisposition::Cancelled:
      return K::Cancelled;
    case ReleaseDisposition::Abandoned:
      return K::Abandoned;
  }
  return K::Unknown;
}

void apply_drop_record(CoreState& s, const DropRecord& record, const std::string& at,
                       const std::optional<std::string>& drop_id) {
  std::visit(
      Overloaded{
          [&](const SafetyBlockRecord& block) {
            domain_event::SafetyBlocked event;
            event.reason = block.reason.kind();
            // These two kinds are built from a Check, so theirs is read; for other kinds
            // event.check keeps its default.
            if (block.reason.kind() == BlockReason::Kind::Mismatch ||
                block.reason.kind() == BlockReason::Kind::Unverified) {
              event.check = block.reason.check();
            }
            if (block.reason.kind() == BlockReason::Kind::CheckTimedOut) {
              event.elapsed_ms = static_cast<std::uint32_t>(block.reason.first());
            }
            event.failure_category = safety_failure_category(block.reason);
            s.emit_domain_event(at, drop_id, event);
          },
          [&](const DropRelease& release) {
            s.dispatch_port_request(persist::ReleaseCaptures{release});
            // Making room before the push bounds the list: with a limit of 3 and A, B, C held, D
            // leaves B, C, D. The limit must be at least 1, or pop_front would run on an empty
            // list.
            if (s.drop.recent_releases.size() >= kRecentReleases) {
              s.drop.recent_releases.pop_front();
            }
            s.drop.recent_releases.push_back(release);
          },
          [&](const DropPin& pin) {
            s.dispatch_port_request(persist::PinCaptures{pin.capture_ids, pin.drop_id.display()});
          },
      },
      record);
}

std::optional<std::string> flight_id(const CoreState& s) {
  if (!s.drop.flight) return std::nullopt;
  return s.drop.flight->inner().drop_id().display();
}

}  // namespace

// The id is read once, while the Drop is still in flight, and stamps the whole batch. Deferred
// records go first because they left the journal before whatever it still holds.
void drain_drop_journal(CoreState& s, const std::string& at) {
  const auto drop_id = flight_id(s);
  auto deferred = std::move(s.drop.deferred);
  // A moved-from container has no guaranteed content, so it is emptied explicitly; leftovers would
  // be applied again by the next drain.
  s.drop.deferred.clear();
  for (const auto& record : deferred) apply_drop_record(s, record, at, drop_id);
  if (!s.drop.journal) return;
  while (auto record = s.drop.journal->try_receive()) apply_drop_record(s, *record, at, drop_id);
}

// A pin needs no timestamp and is dispatched at once; blocks and releases wait for a drain that
// has one. From block, pin, release, the pin goes out now and deferred gains block, release in
// that order.
void drain_drop_pins(CoreState& s) {
  if (!s.drop.journal) return;
  while (auto record = s.drop.journal->try_receive()) {
    if (const auto* pin = std::get_if<DropPin>(&*record)) {
      s.dispatch_port_request(persist::PinCaptures{pin->capture_ids, pin->drop_id.display()});
    } else {
      s.drop.deferred.push_back(std::move(*record));
    }
  }
}

std::string toast_target_name(const SessionEntry& row) {
  if (!row.remote_host) return row.title;
  return fmt::format("{} on {}", row.title, row.remote_host->shown_name());
}

// A listed row wins over a frozen candidate, so the name shown follows a host's current label. The
// row is found by id alone, whereas a candidate must match the whole key.
std::optional<SessionEntry> drop_target_entry(const CoreState& s, const SessionKey& key) {
  for (const auto& row : s.snapshot.sessions) {
    if (row.key.id == key.id) return row;
  }
  for (const auto& candidate : s.drop.candidates) {
    if (candidate.entry.key == key) return candidate.entry;
  }
  return std::nullopt;
}

bool permits_unconfirmed_send(const CoreState& s, const SessionKey& key) {
  for (const auto& row : s.snapshot.sessions) {
    if (row.key.id != key.id) continue;
    // The first row with this id decides. agent_confirmation also accepts Grok, which does not
    // count here.
    return (row.agent == AgentKind::ClaudeCode || row.agent == AgentKind::Codex) &&
           !row.agent_mismatch;
  }
  return false;
}

// A listed target with a recognised, unmismatched agent gives 0 even when the user has confirmed.
// Any other target gives 2 if the user confirmed and 1 if not; 1 also stands for no injection at
// all.
std::uint8_t agent_confirmation(const CoreState& s) {
  const auto& injection = s.drop.injection;
  if (!injection) return 1;
  for (const auto& row : s.snapshot.sessions) {
    if (row.key.id != injection->target.id) continue;
    if (!row.agent_mismatch && (row.agent == AgentKind::ClaudeCode ||
                                row.agent == AgentKind::Codex || row.agent == AgentKind::Grok)) {
      return 0;
    }
    break;
  }
  return injection->user_confirmed ? 2 : 1;
}

bool drop_matches_correlation(const CoreState& s, const DropSelectionCorrelation& correlation) {
  if (!s.drop.flight) return false;
  const DropInner& inner = s.drop.flight->inner();
  if (correlation.drop_id != inner.drop_id().display()) return false;
  std::optional<std::string> first;
  for (const auto& item : inner.bundle().items()) {
    if (item.availability == ContextBundleAvailability::Available) {
      first = item.capture_id;
      break;
    }
  }
  // With cap-a1 unavailable and cap-b2 available, first is cap-b2. With none available it stays
  // empty and matches only a correlation that is empty there too. The full id lists compared next
  // must agree in order as well.
  if (first != correlation.first_available_capture_id) return false;
  return inner.bundle().capture_ids() == correlation.capture_ids;
}

void dispatch_probe(CoreState& s, PointIndex purpose, support::MonotonicInstant now,
                    DropPorts ports) {
  if (!s.drop.injection) return;
  auto& injection = *s.drop.injection;
  const std::uint64_t number = s.mint_token();
  ProbeRequest request;
  request.expected_command = injection.expected_program;
  request.probe = number;
  request.target = injection.target;
  request.server_instance = s.registry.observed_server_instance(injection.target);
  request.budget = probe_budget(injection.target.transport);
  request.bracket_capable = injection.paste_block_capable;
  // waiting is set only after the queue has taken the request, so a probe that was not queued is
  // not waited for; the Drop fails as unreachable instead.
  if (ports.probe.try_send(std::move(request)) == support::TrySend::Sent) {
    ++s.drop.probes_queued;
    injection.waiting = AwaitedProbe{number, purpose, now};
    // purpose counts from zero and the timeline from one: purpose 1 is logged as probe 2.
    s.drop.timeline.sent(fmt::format("probe {}", purpose + 1));
    return;
  }
  ++s.drop.probes_not_queued;
  fail_unobserved(s, purpose, BlockReason::terminal_unreachable());
}

void refresh_active_drop(CoreState& s) {
  if (!s.drop.flight) {
    s.snapshot.active_drop.reset();
    return;
  }
  const DropInner& inner = s.drop.flight->inner();
  DropInFlight view{s.drop.flight->state(), inner.drop_id().value, inner.bundle(),
                    inner.input_feedback(), inner.attempts().size()};
  ActiveDrop projected = ActiveDrop::project(view, s.drop.candidates, s.drop.failure);
  // Once a grant exists the question has been answered, and the plain projection is shown again.
  if (s.drop.injection && s.drop.injection->confirmation && !s.drop.injection->confirmation_grant) {
    const auto& injection = *s.drop.injection;
    const auto& pause = *injection.confirmation;
    auto entry = drop_target_entry(s, injection.target);
    std::string name = pause.target_name.value_or(entry ? toast_target_name(*entry) : "");
    const bool first_use_due =
        pause.record_first_use && !s.snapshot.settings.has_shown_first_use_notice(injection.target);
    // An explicit kind wins, then first use, then preview. With no kind, a first use due and a
    // preview set, the reason is FirstUse, yet the preview text is still attached below.
    auto kind = pause.kind.value_or(first_use_due   ? ConfirmationReason::FirstUse
                                    : pause.preview ? ConfirmationReason::Preview
                                                    : ConfirmationReason::Unknown);
    auto confirmation = DropConfirmation::because(kind, name, pause.id);
    if (pause.preview) confirmation.preview = injection.payload.text;
    if (pause.first_use_notice) confirmation.first_use_notice = pause.first_use_notice;
    projected = ActiveDrop::confirming(std::move(projected), std::move(confirmation));
  }
  // The row's host label is preferred because it follows a host relabelled during the upload; the
  // alias stands in when the target has no row or its row names no host.
  if (s.drop.injection && std::holds_alternative<AwaitedStage>(s.drop.injection->waiting)) {
    auto entry = drop_target_entry(s, s.drop.injection->target);
    if (entry && entry->remote_host) {
      projected.uploading_to = entry->remote_host->shown_name();
    } else if (s.drop.injection->remote_alias) {
      projected.uploading_to = s.drop.injection->remote_alias;
    }
  }
  s.snapshot.active_drop = std::move(projected);
}

void settle_injection_turn(CoreState& s, const std::string& at, SnapshotCell& cell) {
  drain_drop_journal(s, at);
  refresh_active_drop(s);
  s.publish(cell);
}

// done affects just the last target; the history result comes from the release's disposition.
// Without a Drop in flight nothing happens, so a repeated call changes nothing.
void finish_drop(CoreState& s, const std::string& at, bool done) {
  auto& d = s.drop;
  if (!d.flight) return;
  const DropInner& inner = d.flight->inner();
  // Copied because inner refers into the flight that is reset below, while the id is needed until
  // the history is written. The attempts are converted before the reset for the same reason.
  const DropId id = inner.drop_id();

  // 1. The last target.
  std::optional<LastTargetRecord> last;
  if (done && d.injection && d.injection->descriptor && inner.target() &&
      *inner.target() == d.injection->descriptor->key) {
    const auto& descriptor = *d.injection->descriptor;
    auto resolution = descriptor.resolve(s.registry, s.snapshot.sessions);
    if (resolution.status == TargetResolution::Status::Valid) {
      if (auto row = s.session_entry(descriptor.key)) {
        last = LastTargetRecord{descriptor, TargetDisplay::from(*row)};
      }
    }
  }
  // 2. The attempts.
  std::vector<HistoryAttemptOutcome> attempts;
  for (const auto& attempt : inner.attempts()) attempts.push_back(history_outcome(attempt.outcome));

  // 3. Apply the journal (the release), then drop the receiver and the Drop.
  drain_drop_journal(s, at);
  // The drain above needs both members: flight supplies the id stamped on safety events, and
  // journal holds the release. Resetting either one earlier would lose that.
  d.flight.reset();
  s.presented_drop_id.reset();
  d.journal.reset();

  // 4. The last-target save.
  if (last) {
    s.last_target = LastTargetState::current(*last);
    s.dispatch_port_request(persist::SaveLastTarget{*last});
  }

  // 5. The history record.
  const DropRelease* release = nullptr;
  // Searching from the newest end meets the release just drained first. The pointer leads into
  // recent_releases, so that list must not change while it is in use.
  for (auto it = d.recent_releases.rbegin(); it != d.recent_releases.rend(); ++it) {
    if (it->drop_id == id) {
      release = &*it;
      break;
    }
  }
  if (release) {
    HistoryRecord record;
    record.drop_id = id.display();
    record.capture_ids = release->capture_ids;
    record.at = at;
    record.result = history_result(release->disposition);
    record.attempts = std::move(attempts);
    // A designation for another Drop must not describe this one; the record then keeps its default
    // target, action and prompt.
    const bool designated = d.designation && d.designation->drop_id == id;
    if (designated) {
      const auto& designation = *d.designation;
      if (designation.descriptor && designation.display) {
        record.target = HistoryTarget{*designation.descriptor, *designation.display};
      }
      record.action = designation.intent == DropIntent::AttachAndSend
                          ? HistoryAction::Known::AttachAndSend
                          : HistoryAction::Known::AttachOnly;
      if (s.snapshot.settings.history_saves_prompt && !is_blank_note(designation.prompt)) {
        record.prompt = designation.prompt;
      }
    }
    const HistoryTrim trim = s.history.push(std::move(record));
    tell_history_trim(id, trim);
    if (!trim.record_left_out) s.dispatch_port_request(persist::SaveHistory{s.history});
  }

  // 6. Clear what hung on the Drop.
  d.designation.reset();
  d.candidates.clear();
  d.injection.reset();
  d.failure.reset();
  d.acts.clear();
  if (d.failure_toast) {
    s.retire_toast(*d.failure_toast);
    d.failure_toast.reset();
  }
  // The user moved on from the Drop before this one: its notice goes, whether or not
  // this one leaves a notice of its own (a delivered Attach leaves none by default).
  s.retire_earlier_drop_notice();
}

std::optional<support::MonotonicInstant> drop_deadline(const CoreState& s) {
  // A deadline counts only while an answer is awaited: injection.deadline keeps its old value
  // after waiting is cleared, so it cannot be reported on its own.
  if (!s.drop.injection || std::holds_alternative<std::monostate>(s.drop.injection->waiting)) {
    return std::nullopt;
  }
  return s.drop.injection->deadline;
}

}  // namespace tarnwick::core
