/*
 * Keeps one entry per permission requirement and moves it between states as the user and macOS
 * answer. A gate mints a ticket, says why it cannot, or opens a consent prompt; allowing that
 * prompt makes the entry Requesting, the caller then dispatches a Request, and the matching report
 * is turned into a new state by observe. Tickets, prompts and requests are numbered from separate
 * increasing counters. The entry's observed_sequence ties these together: it advances only when a
 * report changes the entry, and a ticket is good only while it still carries that same number.
 */
#include "core/model/permissions/permission_domain.hpp"

#include <limits>
#include <string>
#include <string_view>

#include "support/counter.hpp"
#include "support/fatal.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kConsentFirst =
    "Tarnwick will ask macOS only after you choose Allow here.";
constexpr std::string_view kWaitingForMacos = "Waiting for the macOS permission result.";
constexpr std::string_view kServiceUnavailable =
    "The permission service is unavailable. Try again later.";
constexpr std::string_view kDenied =
    "macOS denied this permission. You can change it in System Settings.";
constexpr std::string_view kPromptShown =
    "macOS is showing the permission request. Tarnwick will check again when the app becomes "
    "active.";
// The entry's target_app goes in front of this text, hence the leading space.
constexpr std::string_view kTargetNotRunningTail =
    " is not running, so macOS cannot check this permission yet. Start it and Tarnwick will "
    "check again.";
constexpr std::string_view kRequestFailed =
    "Tarnwick could not complete the permission request. Try again later.";
constexpr std::string_view kNotGranted =
    "macOS did not grant this permission. You can change it in System Settings.";
constexpr std::string_view kNoLongerGranted =
    "macOS no longer grants this permission. You can restore it in System Settings.";

// The map is keyed by ticket id, so finding a requirement's tickets means scanning all of it.
void remove_tickets_of(std::map<std::uint64_t, RegisteredPermissionTicket>& tickets,
                       PermissionRequirement requirement) {
  std::erase_if(tickets, [&](const auto& item) { return item.second.requirement == requirement; });
}

// Sets state and reason for an observation, given the entry as it was before the report
// (whose prompt has already been cleared).
void observe(PermissionEntry& entry, const PermissionEntry& before, PermissionRequestKind kind,
             PermissionObservation observation) {
  // Leaves the prompt alone: the caller has already cleared it, so every state set here ends up
  // without one.
  auto set = [&](PermissionState state, std::optional<std::string_view> reason) {
    entry.state = state;
    entry.reason = reason ? std::optional<std::string>(std::string(*reason)) : std::nullopt;
  };
  // Undoes the caller's clearing of the prompt, so that an inspection finishing while the user is
  // still deciding does not take the question away.
  auto keep_open_prompt = [&] {
    entry.reason = before.reason;
    entry.prompt = before.prompt;
  };
  switch (observation) {
    case PermissionObservation::Granted:
      set(PermissionState::Granted, std::nullopt);
      return;
    case PermissionObservation::Denied:
      set(PermissionState::Denied, kDenied);
      return;
    case PermissionObservation::PromptShown:
      set(PermissionState::Requesting, kPromptShown);
      return;
    // The joined text is a temporary that set copies into the entry before the statement ends;
    // reason must not be kept as a view of it.
    case PermissionObservation::TargetNotRunning:
      set(PermissionState::TargetUnavailable,
          before.target_app + std::string(kTargetNotRunningTail));
      return;
    case PermissionObservation::Failed:
      // A failed inspection tells nothing new.
      if (kind == PermissionRequestKind::Inspect) {
        // Restores the prompt as well, so the entry compares equal to its old self and the report
        // counts as Unchanged.
        entry = before;
      } else {
        set(PermissionState::NotDetermined, kRequestFailed);
      }
      return;
    // NotGranted says only that the permission is absent, so its meaning comes from the earlier
    // state: after a Request it is a refusal, after a grant it is a withdrawal.
    case PermissionObservation::NotGranted:
      switch (before.state) {
        case PermissionState::Requesting:
          set(PermissionState::Denied, kNotGranted);
          return;
        case PermissionState::Granted:
          set(PermissionState::Revoked, kNoLongerGranted);
          return;
        case PermissionState::AwaitingConsent:
          keep_open_prompt();
          return;
        // These states already say that the permission is absent, and their reason is more exact
        // than anything this observation could add.
        case PermissionState::UserDeclined:
        case PermissionState::Denied:
        case PermissionState::Revoked:
          return;
        case PermissionState::NotDetermined:
        case PermissionState::TargetUnavailable:
          set(PermissionState::NotDetermined, std::nullopt);
          return;
      }
      return;
    case PermissionObservation::ConsentRequired:
      switch (before.state) {
        case PermissionState::AwaitingConsent:
          keep_open_prompt();
          return;
        case PermissionState::UserDeclined:
          return;
        // Even Granted, Denied and Revoked fall back here, because macOS would have to ask again.
        // The next gate can then open a fresh consent prompt instead of refusing.
        default:
          set(PermissionState::NotDetermined, std::nullopt);
          return;
      }
  }
}

}  // namespace

PermissionGate PermissionDomain::gate(PermissionRequirement requirement) {
  PermissionEntry& entry = entries.get(requirement);
  switch (entry.state) {
    case PermissionState::Granted: {
      std::uint64_t id =
          support::take_next(next_ticket_id, "permission ticket ids are strictly increasing");
      // Dropping the older tickets first leaves at most one registered per requirement: if ids 0
      // and 1 are minted in turn, only 1 can still be redeemed.
      remove_tickets_of(tickets, requirement);
      tickets[id] = RegisteredPermissionTicket{entry.observed_sequence, requirement};
      return {permission_gate::Ticket{{id, entry.observed_sequence, requirement}}, false};
    }
    // A prompt is already open, so repeated gates neither use up a prompt number nor replace the
    // id the user is about to answer.
    case PermissionState::AwaitingConsent:
      return {permission_gate::AwaitingConsent{}, false};
    case PermissionState::Requesting:
      return {permission_gate::Requesting{}, false};
    // Refused opens no prompt. The entry stays this way until a later report, such as Granted or
    // ConsentRequired, moves it on.
    case PermissionState::Denied:
    case PermissionState::Revoked:
      return {permission_gate::Refused{entry.state}, false};
    case PermissionState::NotDetermined:
    case PermissionState::UserDeclined:
    case PermissionState::TargetUnavailable:
      break;
  }
  // Reached only from the three states in which asking the user makes sense, including one who
  // declined earlier.
  std::uint64_t number =
      support::take_next(next_prompt_number, "permission prompt ids are strictly increasing");
  entry.state = PermissionState::AwaitingConsent;
  entry.reason = std::string(kConsentFirst);
  entry.prompt = PermissionPrompt{permission_prompt_id(number)};
  return {permission_gate::AwaitingConsent{}, true};
}

PermissionDispatch PermissionDomain::dispatch(const PermissionPort& port,
                                              PermissionRequirement requirement,
                                              PermissionRequestKind kind) {
  const std::size_t index = ordinal(requirement);
  if (const auto& pending = outstanding[index]) {
    if (pending->kind == kind) return PermissionDispatch::AlreadyPending;
    if (pending->kind == PermissionRequestKind::Request) {
      queued_inspections[index] = true;
      return PermissionDispatch::AlreadyPending;
    }
    // A Request goes ahead of an outstanding inspection. The inspection is forgotten
    // only once the Request is actually queued: until then its report still counts.
  }

  // Checked before anything is sent, since sequence + 1 would wrap to 0 and look older than every
  // report already observed.
  if (sequences[index] == std::numeric_limits<std::uint64_t>::max()) {
    support::fatal("permission sequences are strictly increasing per requirement");
  }
  const std::uint64_t sequence = sequences[index] + 1;
  // Token and sequence are only proposed here. If the port answers Full or Closed, no counter
  // moves and the next attempt uses the same numbers.
  PermissionRequest request{next_request_token, sequence, requirement, kind};
  PermissionDispatch sent = port.try_dispatch(request);
  if (sent != PermissionDispatch::Sent) return sent;

  support::take_next(next_request_token, "permission request tokens are strictly increasing");
  sequences[index] = sequence;
  // Overwrites an outstanding inspection when a Request overtakes it; the late inspection report
  // then no longer matches and is ignored.
  outstanding[index] = OutstandingPermissionRequest{request.token, request.sequence, kind};
  return PermissionDispatch::Sent;
}

PermissionReportApply PermissionDomain::apply_report(const PermissionReport& report) {
  const std::size_t index = ordinal(report.requirement);
  const auto& pending = outstanding[index];
  // All four fields must agree: the requirement picks the slot, and token, sequence and kind are
  // compared with what it holds.
  if (!pending || pending->token != report.token || pending->sequence != report.sequence ||
      pending->kind != report.kind) {
    return PermissionReportApply::Ignored;
  }
  // Freed before the entry is examined, so a duplicate of this report finds an empty slot, and a
  // new dispatch is possible even if nothing changes.
  outstanding[index].reset();

  PermissionEntry& entry = entries.get(report.requirement);
  if (report.sequence <= entry.observed_sequence) return PermissionReportApply::Ignored;

  const PermissionEntry before = entry;
  entry.prompt.reset();
  observe(entry, before, report.kind, report.observation);

  PermissionReportApply result = PermissionReportApply::Unchanged;
  // A confirming report leaves the sequence alone, which keeps tickets valid. Granted at 1 and
  // confirmed by inspection 2, the entry stays at 1, and so does a ticket minted before the
  // inspection.
  if (entry != before) {
    entry.observed_sequence = report.sequence;
    result = PermissionReportApply::Changed;
  }
  if (entry.state != PermissionState::Granted) remove_tickets_of(tickets, report.requirement);
  return result;
}

// Reading clears the flag, so several inspections asked for during one Request collapse into a
// single follow-up. The caller should take it after applying the Request's report, when the slot
// is free.
bool PermissionDomain::take_queued_inspection(PermissionRequirement requirement) {
  bool& queued = queued_inspections[ordinal(requirement)];
  bool was_queued = queued;
  queued = false;
  return was_queued;
}

std::optional<PermissionRequirement> PermissionDomain::prompt_requirement(
    const PermissionPromptId& id) const {
  for (const PermissionEntry& entry : entries) {
    if (entry.prompt && entry.prompt->id == id) return entry.requirement;
  }
  return std::nullopt;
}

PermissionPromptAnswer PermissionDomain::answer_prompt(const PermissionPromptId& id, bool allow) {
  std::optional<PermissionRequirement> requirement = prompt_requirement(id);
  if (!requirement) return {std::nullopt, PermissionPromptOutcome::UnknownPrompt};
  PermissionEntry& entry = entries.get(*requirement);
  // Clearing the prompt makes its id unknown, so a second click on the same prompt cannot dispatch
  // twice.
  entry.prompt.reset();
  if (allow) {
    entry.state = PermissionState::Requesting;
    entry.reason = std::string(kWaitingForMacos);
    return {requirement, PermissionPromptOutcome::DispatchRequest};
  }
  entry.state = PermissionState::UserDeclined;
  entry.reason.reset();
  return {requirement, PermissionPromptOutcome::Declined};
}

bool PermissionDomain::consume_ticket(const PermissionTicket& ticket,
                                      PermissionRequirement requirement) {
  auto found = tickets.find(ticket.id);
  if (found == tickets.end()) return false;
  const RegisteredPermissionTicket registered = found->second;
  // Erased before any check, so a wrong attempt also uses up the ticket. The copy above is needed
  // because erasing invalidates the iterator.
  tickets.erase(found);
  const PermissionEntry& entry = entries.get(requirement);
  // The presented ticket must equal the registered one, name the requirement being used, and match
  // an entry that is still granted at the same sequence.
  return registered.requirement == ticket.requirement && registered.sequence == ticket.sequence &&
         ticket.requirement == requirement && entry.state == PermissionState::Granted &&
         entry.observed_sequence == ticket.sequence;
}

// Without this the entry would stay Requesting with no report to come. NotDetermined lets the next
// gate open a new prompt.
void PermissionDomain::dispatch_failed(PermissionRequirement requirement) {
  PermissionEntry& entry = entries.get(requirement);
  entry.state = PermissionState::NotDetermined;
  entry.reason = std::string(kServiceUnavailable);
  entry.prompt.reset();
}

}  // namespace tarnwick::core
