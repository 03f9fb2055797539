// The handle's requests for permissions, the scan schedule, SSH hosts and agent
// designations.

#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::core {

// The delegated constructor runs first, so a null clock leaves clock_ as that constructor set it.
// request_priority_scan and report_scan_outcome dereference clock_ without a check, so it must
// hold a clock by the time they are called.
CoreHandle::CoreHandle(std::shared_ptr<CoreQueue> queue,
                       std::shared_ptr<const support::ClockPort> clock)
    : CoreHandle(std::move(queue)) {
  if (clock) clock_ = std::move(clock);
}

std::optional<PermissionGateResult> CoreHandle::request_permission_ticket(
    PermissionRequirement requirement) const {
  // The lambda receives the reply end and builds the message around it; the actor's handler later
  // sends its answer there. The outer optional belongs to the request itself, so callers check it
  // before looking at the answer inside.
  return request<PermissionGateResult>([&](auto reply) {
    return msg::RequestPermissionTicket{requirement, std::move(reply)};
  });
}

std::optional<PermissionConsentResult> CoreHandle::answer_permission_prompt(
    PermissionPromptId prompt_id, bool allow) const {
  return request<PermissionConsentResult>([&](auto reply) {
    // The lambda captures the parameters by reference and moves out of them, so it can build its
    // message only once per call.
    return msg::AnswerPermissionPrompt{std::move(prompt_id), allow, std::move(reply)};
  });
}

std::optional<PermissionRefreshResult> CoreHandle::refresh_permissions() const {
  return request<PermissionRefreshResult>(
      [](auto reply) { return msg::RefreshPermissions{std::move(reply)}; });
}

std::optional<PermissionReportApply> CoreHandle::report_permission(PermissionReport report) const {
  return request<PermissionReportApply>([&](auto reply) {
    return msg::ReportPermission{std::move(report), std::move(reply)};
  });
}

// The two optionals mean different things: the outer one tells whether the request was answered,
// the inner one is the answer, the time of the next scan if there is one. The caller supplies the
// time here, unlike in request_priority_scan.
std::optional<std::optional<support::MonotonicInstant>> CoreHandle::scan_tick(
    support::MonotonicInstant now) const {
  return request<std::optional<support::MonotonicInstant>>([&](auto reply) {
    return msg::ScanTick{now, std::move(reply)};
  });
}

std::optional<ScanTrigger> CoreHandle::request_priority_scan(Transport transport) const {
  return request<ScanTrigger>([&](auto reply) {
    // The clock is read while the message is built, so time spent waiting in the queue does not
    // shift it.
    return msg::RequestPriorityScan{transport, clock_->monotonic_now(), std::move(reply)};
  });
}

bool CoreHandle::report_scan_outcome(PortRequestToken token, std::uint64_t revision,
                                     ScanResult result) const {
  // There is no reply: true tells only that the message was sent, not that the report was
  // accepted. A report with an outdated token also gives true and is then dropped by the actor.
  // The time stamped here is the arrival from which the next scan is counted.
  return send(msg::ReportScanOutcome{token, revision, clock_->monotonic_now(), std::move(result)});
}

// A refusal, such as an alias that is already added, comes back as an error inside a filled
// optional.
std::optional<support::Result<void, CoreError>> CoreHandle::add_remote_host(
    std::string alias, std::optional<std::string> label, support::Iso8601Instant at) const {
  return request<support::Result<void, CoreError>>([&](auto reply) {
    return msg::AddRemoteHost{std::move(alias), std::move(label), std::move(at), std::move(reply)};
  });
}

std::optional<support::Result<void, CoreError>> CoreHandle::remove_remote_host(
    std::string alias) const {
  return request<support::Result<void, CoreError>>([&](auto reply) {
    return msg::RemoveRemoteHost{std::move(alias), std::move(reply)};
  });
}

std::optional<msg::DesignationAnswer> CoreHandle::set_session_agent(
    SessionKey key, AgentKind agent, support::Iso8601Instant at) const {
  return request<msg::DesignationAnswer>([&](auto reply) {
    return msg::SetSessionAgent{std::move(key), agent, std::move(at), std::move(reply)};
  });
}

std::optional<msg::DesignationAnswer> CoreHandle::clear_session_agent(SessionKey key) const {
  return request<msg::DesignationAnswer>([&](auto reply) {
    return msg::ClearSessionAgent{std::move(key), std::move(reply)};
  });
}

std::optional<support::Result<PromptLibraryOutcome, CoreError>> CoreHandle::edit_prompt_library(
    PromptLibraryEdit edit) const {
  return request<support::Result<PromptLibraryOutcome, CoreError>>([&](auto reply) {
    return msg::EditPromptLibrary{std::move(edit), std::move(reply)};
  });
}

std::optional<HistoryDeletionReply> CoreHandle::delete_history(HistoryDeletionRequest deletion,
                                                               support::Iso8601Instant at,
                                                               bool plan_only) const {
  // The return type is spelled out because the two branches return different message types, which
  // a lambda cannot deduce. Just one branch runs, so each parameter is moved once.
  return request<HistoryDeletionReply>([&](auto reply) -> CoreMsg {
    if (plan_only) {
      return msg::PlanHistoryDeletion{std::move(deletion), std::move(at), std::move(reply)};
    }
    return msg::DeleteHistory{std::move(deletion), std::move(at), std::move(reply)};
  });
}

std::optional<support::Result<SessionSlotAssignment, CoreError>> CoreHandle::assign_session_slot(
    SlotNumber slot, SessionKey key, std::optional<SessionKey> replace) const {
  return request<support::Result<SessionSlotAssignment, CoreError>>([&](auto reply) {
    return msg::AssignSessionSlot{slot, std::move(key), std::move(replace), std::move(reply)};
  });
}

std::optional<std::vector<TransportStanding>> CoreHandle::environment_standing() const {
  return request<std::vector<TransportStanding>>(
      [](auto reply) { return msg::EnvironmentStanding{std::move(reply)}; });
}

// Success carries no value: it says that the key still names a listed session. A key of another
// generation gets a Stale error.
std::optional<support::Result<void, CoreError>> CoreHandle::resolve_session(SessionKey key) const {
  return request<support::Result<void, CoreError>>([&](auto reply) {
    return msg::ResolveSession{std::move(key), std::move(reply)};
  });
}

}  // namespace tarnwick::core
