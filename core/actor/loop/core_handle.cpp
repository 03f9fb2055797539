/*
 * Turns each call into one typed message on the core queue, so callers on other threads never
 * touch core state directly. Methods built on `request` or `acknowledged` block until the actor
 * answers or the reply slot is dropped; those on plain `send` return once the message is queued,
 * and their true says nothing about how the core judged it. Calling a blocking method from the
 * actor's own message handling would wait for an answer that only the actor can give. Copies of a
 * handle share one `Link`, whose end closes the queue.
 */
#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::core {

// The actor holds its own pointer to the queue, so letting go of this one would not end it; the
// explicit close does.
CoreHandle::Link::~Link() { queue->close(); }

// Each call makes a new `Link`. Two handles built separately from one queue would each close it,
// the first to go cutting off the other, so further handles must be copies.
CoreHandle::CoreHandle(std::shared_ptr<CoreQueue> queue)
    : link_(std::make_shared<Link>(std::move(queue))) {}

bool CoreHandle::send(CoreMsg message) const { return link_->queue->send(std::move(message)); }

bool CoreHandle::try_send(CoreMsg message) const {
  // A full queue and a closed one both come back as false; the caller cannot tell them apart.
  return link_->queue->try_send(std::move(message)) == support::TrySend::Sent;
}

bool CoreHandle::report_capture_activity(bool held) const {
  return try_send(msg::ReportCaptureActivity{held});
}

std::optional<std::optional<updater::Work>> CoreHandle::updater_poll(
    support::WallInstant wall_now) const {
  // Capturing by reference is sound here and below: `request` runs the builder once, before it
  // waits, while the parameters are still alive.
  return request<std::optional<updater::Work>>([&](auto reply) {
    return msg::UpdaterPoll{wall_now, std::move(reply)};
  });
}

bool CoreHandle::updater_report(std::uint64_t generation, updater::Report report) const {
  return send(msg::UpdaterReport{generation, std::move(report)});
}

std::optional<bool> CoreHandle::update_action(std::uint64_t offer_id, bool install) const {
  return request<bool>([&](auto reply) {
    return msg::UpdateAction{offer_id, install, std::move(reply)};
  });
}

std::optional<bool> CoreHandle::updater_commit(std::uint64_t generation) const {
  return request<bool>([&](auto reply) {
    return msg::UpdaterCommit{generation, std::move(reply)};
  });
}

// Does not use `request`, whose waits have no time limit. The deadline is a point in time, not a
// duration: with 2 s left at the call and 1.5 s spent waiting for queue room, 0.5 s remains for
// the answer.
bool CoreHandle::updater_commit_until(std::uint64_t generation,
                                      std::chrono::steady_clock::time_point deadline) const {
  auto [reply, answer] = support::OneShot<bool>::make();
  if (link_->queue->send_until(msg::UpdaterCommit{generation, std::move(reply)}, deadline) !=
      support::TimedSend::Sent) {
    // The commit was never queued, so the core holds nothing for it.
    return false;
  }
  auto outcome = answer.wait_until(deadline);
  // The status is tested first because the value may be read only when an answer arrived.
  return outcome.status == support::OneShot<bool>::Status::Answered && *outcome.value;
}

// Messages are handled in queue order, so a release sent after a timed-out commit from the same
// thread is handled after that commit.
bool CoreHandle::updater_release(std::uint64_t generation, std::string problem) const {
  return send(msg::UpdaterRelease{generation, std::move(problem)});
}

std::optional<AppSnapshot> CoreHandle::snapshot() const {
  return request<AppSnapshot>([](auto reply) { return msg::Snapshot{std::move(reply)}; });
}

std::optional<std::vector<HistoryRecord>> CoreHandle::history() const {
  return request<std::vector<HistoryRecord>>(
      [](auto reply) { return msg::History{std::move(reply)}; });
}

// An empty outer optional means no answer; an empty inner one is the core's own answer that it has
// no entry for the key.
std::optional<std::optional<SessionEntry>> CoreHandle::session_entry(SessionKey key) const {
  return request<std::optional<SessionEntry>>([&](auto reply) {
    return msg::SessionEntryQuery{std::move(key), std::move(reply)};
  });
}

std::optional<PortDispatch> CoreHandle::update_settings_fields(
    Settings settings, std::optional<std::vector<std::string>> changed_keys,
    support::MonotonicInstant now) const {
  return request<PortDispatch>([&](auto reply) {
    return msg::UpdateSettings{std::move(settings), std::move(changed_keys), now, std::move(reply)};
  });
}

// Test the value as well as the optional: an answer of false is still a filled optional, so `if
// (result)` alone would pass.
std::optional<bool> CoreHandle::show_toast(ToastRequest toast) const {
  return request<bool>([&](auto reply) {
    return msg::ShowToast{std::move(toast), std::move(reply)};
  });
}

std::optional<bool> CoreHandle::dismiss_toast(std::uint64_t id) const {
  return request<bool>([&](auto reply) { return msg::DismissToast{id, std::move(reply)}; });
}

// Returns only after the actor has answered, unlike the reports that go through `send`.
bool CoreHandle::report_abnormal_termination(support::Iso8601Instant at) const {
  return acknowledged([&](auto reply) {
    return msg::ReportAbnormalTermination{std::move(at), std::move(reply)};
  });
}

bool CoreHandle::report_capture_cancelled(support::Iso8601Instant at) const {
  return acknowledged([&](auto reply) {
    return msg::ReportCaptureCancelled{std::move(at), std::move(reply)};
  });
}

bool CoreHandle::report_capture_started(support::Iso8601Instant at) const {
  return acknowledged([&](auto reply) {
    return msg::ReportCaptureStarted{std::move(at), std::move(reply)};
  });
}

bool CoreHandle::report_capture_ignored(support::Iso8601Instant at) const {
  return acknowledged([&](auto reply) {
    return msg::ReportCaptureIgnored{std::move(at), std::move(reply)};
  });
}

bool CoreHandle::report_storage_degraded(StorageDegradation degradation) const {
  return acknowledged([&](auto reply) {
    return msg::ReportStorageDegraded{std::move(degradation), std::move(reply)};
  });
}

bool CoreHandle::report_platform_degraded(PlatformDegradation degradation) const {
  return acknowledged([&](auto reply) {
    return msg::ReportPlatformDegraded{std::move(degradation), std::move(reply)};
  });
}

std::optional<PortDispatch> CoreHandle::startup_sweep(support::Iso8601Instant at) const {
  return request<PortDispatch>([&](auto reply) {
    return msg::StartupSweep{std::move(at), std::move(reply)};
  });
}

bool CoreHandle::report_port_outcome(PortRequestToken token, std::uint64_t revision,
                                     PortOutcome outcome) const {
  // Waits for room, so a full queue delays a store outcome rather than losing it.
  return send(msg::ReportPortOutcome{token, revision, std::move(outcome)});
}

std::optional<bool> CoreHandle::consume_permission_ticket(PermissionTicket ticket,
                                                          PermissionRequirement requirement) const {
  return request<bool>([&](auto reply) {
    return msg::ConsumePermissionTicket{ticket, requirement, std::move(reply)};
  });
}

std::optional<bool> CoreHandle::consume_granted_permission(
    PermissionRequirement requirement) const {
  return request<bool>([&](auto reply) {
    return msg::ConsumeGrantedPermission{requirement, std::move(reply)};
  });
}

bool CoreHandle::report_screen_reader(bool active) const {
  return send(msg::ReportScreenReader{active});
}

}  // namespace tarnwick::core
