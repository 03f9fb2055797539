#pragma once
// The only way into the core actor. Copies share one core queue (64 messages); the
// queue closes when the last copy is gone, and the actor then ends.
//
// `send` waits for room and fails only once the actor has stopped; `try_send` never
// waits and drops the message when the queue is full or closed. A request method sends
// its message with a one-shot reply slot and waits for the answer: an empty result (or
// false for an acknowledgement) means no answer, because the actor has stopped or
// dropped the request while an update installs.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/core_msg.hpp"

namespace tarnwick::core {

class CoreHandle {
 public:
  explicit CoreHandle(std::shared_ptr<CoreQueue> queue);
  // `clock` stamps the reports and requests whose arrival the core schedules by; without
  // it the handle reads the system clocks.
  CoreHandle(std::shared_ptr<CoreQueue> queue, std::shared_ptr<const support::ClockPort> clock);

  bool send(CoreMsg message) const;
  bool try_send(CoreMsg message) const;

  // The single-flight slot's report; sent with try_send, the result is informational.
  bool report_capture_activity(bool held) const;

  // The work the update policy hands out (none: nothing to do); no answer at all when the
  // core has stopped or, while an update is committed, dropped the poll.
  std::optional<std::optional<updater::Work>> updater_poll(support::WallInstant wall_now) const;
  bool updater_report(std::uint64_t generation, updater::Report report) const;
  std::optional<bool> update_action(std::uint64_t offer_id, bool install) const;
  std::optional<bool> updater_commit(std::uint64_t generation) const;
  // The commit under one bound that covers both the wait for queue room and the wait for
  // the answer: true only for a true answer before `deadline`. A refusal, a dropped reply
  // and a passed deadline are all false; a commit the core still holds then stays held
  // until the installer's release.
  bool updater_commit_until(std::uint64_t generation,
                            std::chrono::steady_clock::time_point deadline) const;
  bool updater_release(std::uint64_t generation, std::string problem) const;

  std::optional<AppSnapshot> snapshot() const;
  std::optional<std::vector<HistoryRecord>> history() const;
  std::optional<std::optional<SessionEntry>> session_entry(SessionKey key) const;

  std::optional<PortDispatch> update_settings_fields(
      Settings settings, std::optional<std::vector<std::string>> changed_keys,
      support::MonotonicInstant now) const;

  std::optional<bool> show_toast(ToastRequest request) const;
  std::optional<bool> dismiss_toast(std::uint64_t id) const;

  bool report_abnormal_termination(support::Iso8601Instant at) const;
  bool report_capture_cancelled(support::Iso8601Instant at) const;
  bool report_capture_started(support::Iso8601Instant at) const;
  bool report_capture_ignored(support::Iso8601Instant at) const;
  bool report_storage_degraded(StorageDegradation degradation) const;
  bool report_platform_degraded(PlatformDegradation degradation) const;

  std::optional<PortDispatch> startup_sweep(support::Iso8601Instant at) const;
  bool report_port_outcome(PortRequestToken token, std::uint64_t revision,
                           PortOutcome outcome) const;

  std::optional<bool> consume_permission_ticket(PermissionTicket ticket,
                                                PermissionRequirement requirement) const;
  std::optional<bool> consume_granted_permission(PermissionRequirement requirement) const;

  bool report_screen_reader(bool active) const;

  // The Drop (core_handle_drop.cpp).
  std::optional<DropStart> begin_drop(std::string capture_id, support::Iso8601Instant at) const;
  std::optional<DropStart> begin_drop_with_bundle(ContextBundle bundle,
                                                  support::Iso8601Instant at) const;
  // An attach-only choice.
  std::optional<support::Result<void, CoreError>> send_select_drop_target(
      std::optional<DropSelectionCorrelation> correlation, SessionKey key,
      support::Iso8601Instant at, support::MonotonicInstant now, DropContext context) const;
  std::optional<support::Result<void, CoreError>> select_drop_target_with_intent_for_drop(
      DropIntent intent, SessionKey key, DropContext context,
      std::optional<DropSelectionCorrelation> correlation, support::Iso8601Instant at,
      support::MonotonicInstant now) const;
  std::optional<support::Result<void, CoreError>> select_last_successful_target_for_drop(
      std::optional<DropSelectionCorrelation> correlation, SessionKey expected_key,
      support::Iso8601Instant at, support::MonotonicInstant now, DropContext context) const;
  std::optional<support::Result<void, CoreError>> select_session_slot_target_for_drop(
      SlotNumber slot, std::optional<DropSelectionCorrelation> correlation, SessionKey expected_key,
      support::Iso8601Instant at, support::MonotonicInstant now, DropContext context) const;
  bool report_probe(ProbeReport report) const;
  bool report_act(ActReport report, support::Iso8601Instant at,
                  support::MonotonicInstant now) const;
  // The outer optional is the answer; the inner one the earliest pending deadline.
  std::optional<std::optional<support::MonotonicInstant>> drop_deadline_tick(
      support::MonotonicInstant now, support::Iso8601Instant at) const;
  std::optional<bool> mark_drop_presented_if(std::string drop_id) const;
  std::optional<bool> cancel_drop_unless_presented(std::string drop_id,
                                                   support::Iso8601Instant at) const;
  std::optional<bool> cancel_drop_if(std::optional<std::string> expected_drop_id,
                                     support::Iso8601Instant at) const;
  std::optional<bool> confirm_drop(std::string confirmation_id, support::Iso8601Instant at) const;
  std::optional<bool> decline_drop(std::string confirmation_id, support::Iso8601Instant at) const;
  // True when the failed Drop went back to target choice, false when none (or not the
  // expected one) is failed; refused when its text is already in a pane.
  std::optional<support::Result<bool, CoreError>> retarget_drop_if(
      std::optional<std::string> expected_drop_id, support::Iso8601Instant at) const;
  std::optional<support::Result<bool, CoreError>> retarget_drop_correlated(
      std::string drop_id, support::Iso8601Instant at) const;
  // The staging adapter's report on the upload under `token` to the host `alias`, with
  // the wall-clock time of the report when known. Waits for room on the core queue;
  // false when the core is gone. The core records the outcome on the host's health row
  // and continues the Drop waiting for that upload.
  bool report_remote_stage_at(RemoteStageToken token, std::string alias, RemoteStageOutcome outcome,
                              std::optional<support::Iso8601Instant> at) const;

  // Bundle edits, browse and session jump (core_handle_browse.cpp). The jumps are
  // stamped with the monotonic time of the call.
  std::optional<ContextBundleEditResult> edit_context_bundle(
      std::string expected_drop_id, std::optional<std::vector<std::string>> expected_order,
      ContextBundleEdit edit) const;
  std::optional<ContextBundleEditResult> apply_context_bundle_input(
      std::string expected_drop_id, ContextInputFeedback feedback) const;
  std::optional<bool> refuse_drop_bundle_item(std::string drop_id, std::string capture_id,
                                              ContextBundleAvailability availability,
                                              support::Iso8601Instant at) const;
  std::optional<BrowseStart> begin_browse() const;
  std::optional<bool> cancel_browse() const;
  std::optional<support::Result<void, CoreError>> jump_to_session(SessionKey key) const;
  std::optional<support::Result<void, CoreError>> jump_to_session_slot(
      SlotNumber slot, SessionKey expected_key) const;
  // Permissions, scans, SSH hosts and agent designations (core_handle_services.cpp).
  std::optional<PermissionGateResult> request_permission_ticket(
      PermissionRequirement requirement) const;
  std::optional<PermissionConsentResult> answer_permission_prompt(PermissionPromptId prompt_id,
                                                                  bool allow) const;
  std::optional<PermissionRefreshResult> refresh_permissions() const;
  std::optional<PermissionReportApply> report_permission(PermissionReport report) const;
  // The outer optional is the answer; the inner one the next due scan.
  std::optional<std::optional<support::MonotonicInstant>> scan_tick(
      support::MonotonicInstant now) const;
  // Stamped with the monotonic time of the call.
  std::optional<ScanTrigger> request_priority_scan(Transport transport) const;
  // Stamped with the monotonic time of the call, the report's arrival.
  bool report_scan_outcome(PortRequestToken token, std::uint64_t revision, ScanResult result) const;
  std::optional<support::Result<void, CoreError>> add_remote_host(std::string alias,
                                                                  std::optional<std::string> label,
                                                                  support::Iso8601Instant at) const;
  std::optional<support::Result<void, CoreError>> remove_remote_host(std::string alias) const;
  std::optional<msg::DesignationAnswer> set_session_agent(SessionKey key, AgentKind agent,
                                                          support::Iso8601Instant at) const;
  std::optional<msg::DesignationAnswer> clear_session_agent(SessionKey key) const;
  std::optional<support::Result<SessionSlotAssignment, CoreError>> assign_session_slot(
      SlotNumber slot, SessionKey key, std::optional<SessionKey> replace) const;
  std::optional<std::vector<TransportStanding>> environment_standing() const;
  std::optional<support::Result<void, CoreError>> resolve_session(SessionKey key) const;
  std::optional<support::Result<PromptLibraryOutcome, CoreError>> edit_prompt_library(
      PromptLibraryEdit edit) const;
  // Sends a preview request when `plan_only`, else the deletion itself.
  std::optional<HistoryDeletionReply> delete_history(HistoryDeletionRequest request,
                                                     support::Iso8601Instant at,
                                                     bool plan_only) const;

  // Jobs on SSH hosts (core_handle_remote.cpp).
  std::optional<support::Result<RemoteSweepStart, CoreError>> sweep_remote_host(
      std::string alias) const;
  bool report_remote_sweep(std::uint64_t token, std::string alias, RemoteSweepOutcome outcome,
                           std::string at) const;
  std::optional<support::Result<RemoteCheckStart, CoreError>> check_remote_host(
      std::string alias) const;
  bool report_remote_check(std::uint64_t token, std::string alias,
                           RemoteCheckOutcome outcome) const;
  std::optional<RemoteScanStart> request_remote_scan() const;
  bool report_remote_scan(std::uint64_t token, RemoteHostScans results, std::string at) const;

 private:
  // Closes the queue when the last handle lets go of it.
  struct Link {
    explicit Link(std::shared_ptr<CoreQueue> q) : queue(std::move(q)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link();
    std::shared_ptr<CoreQueue> queue;
  };

  // Sends the message `build` makes around a fresh reply slot and waits for the answer.
  template <typename T, typename Build>
  std::optional<T> request(Build build) const {
    auto [reply, answer] = support::OneShot<T>::make();
    if (!send(build(std::move(reply)))) return std::nullopt;
    return answer.wait();
  }
  template <typename Build>
  bool acknowledged(Build build) const {
    return request<Ack>(std::move(build)).has_value();
  }

  std::shared_ptr<Link> link_;
  std::shared_ptr<const support::ClockPort> clock_ = std::make_shared<support::SystemClock>();
};

}  // namespace tarnwick::core
