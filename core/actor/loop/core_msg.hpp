#pragma once
// The messages the core actor handles, one at a time, in the order they were queued.
// Each kind carries its fields by value and, when the sender waits for an answer, the
// sending end of a one-shot reply slot. A slot dropped unanswered reads as "no answer".
//
// Kinds are listed in declaration order; later kinds join as their payloads do.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/actor/browse/browse_jump.hpp"
#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "core/actor/loop/store_port.hpp"
#include "core/actor/notices/health_entries.hpp"
#include "core/actor/notices/toasts.hpp"
#include "core/actor/remote_hosts/remote_scan_start.hpp"
#include "core/actor/remote_hosts/remote_sweep_start.hpp"
#include "core/actor/requests/environment_report.hpp"
#include "core/actor/requests/history_deletion_reply.hpp"
#include "core/actor/requests/permission_requests.hpp"
#include "core/actor/scans/scan_scheduler.hpp"
#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/context_bundles/context_bundle_edit_result.hpp"
#include "core/model/context_bundles/context_input.hpp"
#include "core/model/core_error.hpp"
#include "core/model/history/history_deletion_request.hpp"
#include "core/model/history/history_record.hpp"
#include "core/model/permissions/permission_entry.hpp"
#include "core/model/permissions/permission_gate_result.hpp"
#include "core/model/permissions/permission_report.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/permissions/permission_ticket.hpp"
#include "core/model/prompts/prompt_library_edit.hpp"
#include "core/model/prompts/prompt_library_outcome.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/settings/settings.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "core/model/updates/update_policy.hpp"
#include "support/clock.hpp"
#include "support/concurrency/one_shot.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

template <typename T>
using Reply = typename support::OneShot<T>::Sender;

// The answer of a kind whose reply only acknowledges.
struct Ack {
  bool operator==(const Ack&) const = default;
};

namespace msg {

// The process-wide single-flight slot is held (by a capture, an import, Drop Latest
// Screenshot or the update installer).
struct ReportCaptureActivity {
  bool held = false;
};
struct UpdaterPoll {
  support::WallInstant wall_now;
  Reply<std::optional<updater::Work>> reply;
};
struct UpdaterReport {
  std::uint64_t generation = 0;
  updater::Report report;
};
struct UpdateAction {
  std::uint64_t offer_id = 0;
  bool install = false;
  Reply<bool> reply;
};
// Answered once the store confirmed durability, or at once with false.
struct UpdaterCommit {
  std::uint64_t generation = 0;
  Reply<bool> reply;
};
struct UpdaterRelease {
  std::uint64_t generation = 0;
  std::string problem;
};
struct Snapshot {
  Reply<AppSnapshot> reply;
};
struct History {
  Reply<std::vector<HistoryRecord>> reply;
};
struct SessionEntryQuery {
  SessionKey key;
  Reply<std::optional<SessionEntry>> reply;
};
struct EnvironmentStanding {
  Reply<std::vector<TransportStanding>> reply;
};
struct ResolveSession {
  SessionKey key;
  Reply<support::Result<void, CoreError>> reply;
};
struct UpdateSettings {
  Settings settings;
  std::optional<std::vector<std::string>> changed_keys;
  support::MonotonicInstant now;
  Reply<PortDispatch> reply;
};
struct ShowToast {
  ToastRequest request;
  Reply<bool> reply;
};
struct DismissToast {
  std::uint64_t id = 0;
  Reply<bool> reply;
};
struct ReportAbnormalTermination {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureCancelled {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureStarted {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureIgnored {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportStorageDegraded {
  StorageDegradation degradation;
  Reply<Ack> reply;
};
struct ReportPlatformDegraded {
  PlatformDegradation degradation;
  Reply<Ack> reply;
};
struct StartupSweep {
  support::Iso8601Instant at;
  Reply<PortDispatch> reply;
};
// The storage worker's answer to one store job.
struct ReportPortOutcome {
  PortRequestToken token = 0;
  std::uint64_t revision = 0;
  PortOutcome outcome;
};
struct ConsumePermissionTicket {
  PermissionTicket ticket;
  PermissionRequirement requirement = PermissionRequirement::Iterm2Automation;
  Reply<bool> reply;
};
struct ConsumeGrantedPermission {
  PermissionRequirement requirement = PermissionRequirement::Iterm2Automation;
  Reply<bool> reply;
};
// A screen reader (VoiceOver) is running.
struct ReportScreenReader {
  bool active = false;
};

// --- The Drop ----------------------------------------------------------------------
// A capture to drop; the core wraps it in a one-item bundle.
struct BeginDrop {
  std::string capture_id;
  support::Iso8601Instant at;
  Reply<DropStart> reply;
};
struct BeginDropWithBundle {
  ContextBundle bundle;
  support::Iso8601Instant at;
  Reply<DropStart> reply;
};
struct SelectDropTarget {
  std::optional<DropSelectionCorrelation> correlation;
  SessionKey key;
  support::Iso8601Instant at;
  support::MonotonicInstant now;
  DropContext context;
  DropIntent intent = DropIntent::AttachOnly;
  Reply<support::Result<void, CoreError>> reply;
};
// The last successful target, used only when it still resolves to `expected_key`.
struct SelectLastSuccessfulTarget {
  std::optional<DropSelectionCorrelation> correlation;
  SessionKey expected_key;
  support::Iso8601Instant at;
  support::MonotonicInstant now;
  DropContext context;
  Reply<support::Result<void, CoreError>> reply;
};
// The session a shortcut slot holds, used only when it still resolves to `expected_key`.
struct SelectSlotTarget {
  SlotNumber slot;
  std::optional<DropSelectionCorrelation> correlation;
  SessionKey expected_key;
  support::Iso8601Instant at;
  support::MonotonicInstant now;
  DropContext context;
  Reply<support::Result<void, CoreError>> reply;
};
struct ReportProbe {
  ProbeReport report;
  Reply<Ack> reply;
};
struct ReportAct {
  ActReport report;
  support::Iso8601Instant at;
  support::MonotonicInstant now;
  Reply<Ack> reply;
};
// Answered with the earliest pending deadline, none when nothing waits.
struct DropDeadlineTick {
  support::MonotonicInstant now;
  support::Iso8601Instant at;
  Reply<std::optional<support::MonotonicInstant>> reply;
};
struct MarkDropPresentedIf {
  std::string drop_id;
  Reply<bool> reply;
};
struct CancelDropUnlessPresented {
  std::string drop_id;
  support::Iso8601Instant at;
  Reply<bool> reply;
};
// No expected id: whatever Drop is in flight.
struct CancelDropIf {
  std::optional<std::string> expected_drop_id;
  support::Iso8601Instant at;
  Reply<bool> reply;
};
struct ConfirmDrop {
  std::string confirmation_id;
  support::Iso8601Instant at;
  Reply<bool> reply;
};
struct DeclineDrop {
  std::string confirmation_id;
  support::Iso8601Instant at;
  Reply<bool> reply;
};
// True when the Drop went back to target choice; refused when its text is in a pane.
struct RetargetDropIf {
  std::optional<std::string> expected_drop_id;
  support::Iso8601Instant at;
  Reply<support::Result<bool, CoreError>> reply;
};
// The page's edit of the bundle it showed; `expected_order` the capture ids it listed.
struct EditContextBundle {
  std::string expected_drop_id;
  std::optional<std::vector<std::string>> expected_order;
  ContextBundleEdit edit;
  Reply<ContextBundleEditResult> reply;
};
// Files or clipboard images imported into the Drop.
struct ApplyContextBundleInput {
  std::string expected_drop_id;
  ContextInputFeedback feedback;
  Reply<ContextBundleEditResult> reply;
};
// An image of the Drop that no longer resolves in the capture store.
struct RefuseDropBundleItem {
  std::string drop_id;
  std::string capture_id;
  ContextBundleAvailability availability = ContextBundleAvailability::MissingFile;
  support::Iso8601Instant at;
  Reply<bool> reply;
};

// --- Browse and session jump ---------------------------------------------------------
struct BeginBrowse {
  Reply<BrowseStart> reply;
};
// Answered true when a list was open.
struct CancelBrowse {
  Reply<bool> reply;
};
struct JumpToSession {
  SessionKey key;
  support::MonotonicInstant now;
  Reply<support::Result<void, CoreError>> reply;
};
// The session a shortcut slot holds, used only when it still resolves to `expected_key`.
struct JumpToSessionSlot {
  SlotNumber slot;
  SessionKey expected_key;
  support::MonotonicInstant now;
  Reply<support::Result<void, CoreError>> reply;
};
// The staging adapter's report on the upload under `token` to the host `alias`; `at`,
// the wall-clock time of the report, when the adapter gives it. No reply.
struct ReportRemoteStage {
  RemoteStageToken token = 0;
  std::string alias;
  RemoteStageOutcome outcome;
  std::optional<support::Iso8601Instant> at;
};

// --- Permissions, scans, SSH hosts and agent designations ----------------------------
struct RequestPermissionTicket {
  PermissionRequirement requirement = PermissionRequirement::Iterm2Automation;
  Reply<PermissionGateResult> reply;
};
struct AnswerPermissionPrompt {
  PermissionPromptId prompt_id;
  bool allow = false;
  Reply<PermissionConsentResult> reply;
};
struct RefreshPermissions {
  Reply<PermissionRefreshResult> reply;
};
struct ReportPermission {
  PermissionReport report;
  Reply<PermissionReportApply> reply;
};
// Answered with the next due scan, none when no slot is scheduled.
struct ScanTick {
  support::MonotonicInstant now;
  Reply<std::optional<support::MonotonicInstant>> reply;
};
struct RequestPriorityScan {
  Transport transport = Transport::Tmux;
  support::MonotonicInstant now;
  Reply<ScanTrigger> reply;
};
// `received`: when the lane handed the report over.
struct ReportScanOutcome {
  std::uint64_t token = 0;
  std::uint64_t revision = 0;
  support::MonotonicInstant received;
  ScanResult result;
};
struct AddRemoteHost {
  std::string alias;
  std::optional<std::string> label;
  support::Iso8601Instant at;
  Reply<support::Result<void, CoreError>> reply;
};
struct RemoveRemoteHost {
  std::string alias;
  Reply<support::Result<void, CoreError>> reply;
};
// Answered with none when nothing needed saving.
using DesignationAnswer = support::Result<std::optional<PortDispatch>, CoreError>;
struct SetSessionAgent {
  SessionKey key;
  AgentKind agent = AgentKind::ClaudeCode;
  support::Iso8601Instant at;
  Reply<DesignationAnswer> reply;
};
struct ClearSessionAgent {
  SessionKey key;
  Reply<DesignationAnswer> reply;
};
struct AssignSessionSlot {
  SlotNumber slot;
  SessionKey key;
  std::optional<SessionKey> replace;  // the key the caller expects the slot to hold
  Reply<support::Result<SessionSlotAssignment, CoreError>> reply;
};

struct EditPromptLibrary {
  PromptLibraryEdit edit;
  Reply<support::Result<PromptLibraryOutcome, CoreError>> reply;
};
// A preview of the deletion: the storage worker only plans it.
struct PlanHistoryDeletion {
  HistoryDeletionRequest request;
  support::Iso8601Instant at;
  Reply<HistoryDeletionReply> reply;
};
struct DeleteHistory {
  HistoryDeletionRequest request;
  support::Iso8601Instant at;
  Reply<HistoryDeletionReply> reply;
};

// --- Jobs on SSH hosts ----------------------------------------------------------------
struct CheckRemoteHost {
  std::string alias;
  Reply<support::Result<RemoteCheckStart, CoreError>> reply;
};
struct ReportRemoteCheck {
  std::uint64_t token = 0;
  std::string alias;
  RemoteCheckOutcome outcome;
};
struct RequestRemoteScan {
  Reply<RemoteScanStart> reply;
};
// `at`: when the scan adapter made the report.
struct ReportRemoteScan {
  std::uint64_t token = 0;
  RemoteHostScans results;
  std::string at;
};
struct SweepRemoteHost {
  std::string alias;
  Reply<support::Result<RemoteSweepStart, CoreError>> reply;
};
// The sweep adapter's report; `at` is when the cleanup measured the folder.
struct ReportRemoteSweep {
  std::uint64_t token = 0;
  std::string alias;
  RemoteSweepOutcome outcome;
  std::string at;
};

}  // namespace msg

using CoreMsg = std::variant<
    msg::ReportCaptureActivity, msg::UpdaterPoll, msg::UpdaterReport, msg::UpdateAction,
    msg::UpdaterCommit, msg::UpdaterRelease, msg::Snapshot, msg::History, msg::SessionEntryQuery,
    msg::UpdateSettings, msg::ShowToast, msg::DismissToast, msg::ReportAbnormalTermination,
    msg::ReportCaptureCancelled, msg::ReportCaptureStarted, msg::ReportCaptureIgnored,
    msg::ReportStorageDegraded, msg::ReportPlatformDegraded, msg::StartupSweep,
    msg::ReportPortOutcome, msg::ConsumePermissionTicket, msg::ConsumeGrantedPermission,
    msg::ReportScreenReader, msg::BeginDrop, msg::BeginDropWithBundle, msg::SelectDropTarget,
    msg::SelectLastSuccessfulTarget, msg::SelectSlotTarget, msg::ReportProbe, msg::ReportAct,
    msg::DropDeadlineTick, msg::MarkDropPresentedIf, msg::CancelDropUnlessPresented,
    msg::CancelDropIf, msg::ConfirmDrop, msg::DeclineDrop, msg::RetargetDropIf,
    msg::RequestPermissionTicket, msg::AnswerPermissionPrompt, msg::RefreshPermissions,
    msg::ReportPermission, msg::ScanTick, msg::RequestPriorityScan, msg::ReportScanOutcome,
    msg::AddRemoteHost, msg::RemoveRemoteHost, msg::SetSessionAgent, msg::ClearSessionAgent,
    msg::EditPromptLibrary, msg::PlanHistoryDeletion, msg::DeleteHistory, msg::EditContextBundle,
    msg::ApplyContextBundleInput, msg::RefuseDropBundleItem, msg::BeginBrowse, msg::CancelBrowse,
    msg::JumpToSession, msg::JumpToSessionSlot, msg::SweepRemoteHost, msg::ReportRemoteSweep,
    msg::ReportRemoteStage, msg::CheckRemoteHost, msg::ReportRemoteCheck, msg::RequestRemoteScan,
    msg::ReportRemoteScan, msg::AssignSessionSlot, msg::EnvironmentStanding, msg::ResolveSession>;

using CoreQueue = support::BoundedQueue<CoreMsg>;
inline constexpr std::size_t kCoreQueueCapacity = 64;

}  // namespace tarnwick::core
