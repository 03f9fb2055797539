#pragma once
// All domain state of the core, owned by the core actor and changed only by its
// handlers, one message at a time. The operations are defined in files by concern:
// publishing (publish.cpp), the store port (port_dispatch.cpp), toasts and health entries
// (notices.cpp), domain events (domain_event_handlers.cpp), settings (settings_update.cpp).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/browse/browse_jump.hpp"
#include "core/actor/drop/staging_deadline.hpp"
#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "core/actor/loop/core_msg.hpp"
#include "core/actor/loop/id_counter.hpp"
#include "core/actor/loop/ports.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "core/actor/loop/store_port.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "core/actor/notices/domain_events.hpp"
#include "core/actor/notices/health_entries.hpp"
#include "core/actor/notices/toasts.hpp"
#include "core/actor/requests/environment_report.hpp"
#include "core/actor/requests/history_deletion_reply.hpp"
#include "core/actor/requests/permission_requests.hpp"
#include "core/actor/scans/scan_scheduler.hpp"
#include "core/model/agents/aliases_document.hpp"
#include "core/model/history/history_deletion_request.hpp"
#include "core/model/history/history_document.hpp"
#include "core/model/permissions/permission_domain.hpp"
#include "core/model/prompts/prompt_library_edit.hpp"
#include "core/model/prompts/prompt_library_outcome.hpp"
#include "core/model/registry/capability.hpp"
#include "core/model/registry/last_target.hpp"
#include "core/model/registry/session_registry.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/remote_hosts/remote_request_books.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "core/model/updates/update_policy.hpp"

namespace tarnwick::core {

// An update commit waiting for the store's answer to its durability question.
struct PendingCommit {
  std::uint64_t generation = 0;
  PortRequestToken token = 0;
  Reply<bool> reply;
};

// The earlier of two optional instants; the first on a tie; an absent one never wins.
std::optional<support::MonotonicInstant> earliest_deadline(
    std::optional<support::MonotonicInstant> first,
    std::optional<support::MonotonicInstant> second);

// A session row as far as the pages can tell rows apart.
struct VisibleRow {
  SessionKey key;
  std::vector<Transport> auxiliary_transports;
  bool operator==(const VisibleRow&) const = default;
};
std::vector<VisibleRow> visible_signature(const std::vector<SessionEntry>& sessions);

class CoreState {
 public:
  CoreState(StorePort store, PermissionPort permission_port);

  // --- Publishing ---------------------------------------------------------------------
  // Settles the update toast, stamps the next revision, notes a consent withdrawal and
  // places a copy of the snapshot in the cell.
  void publish(SnapshotCell& cell);
  // The snapshot's permissions from the domain, with terminals switched off in settings
  // stripped of their explanations (and their open prompts declined).
  void project_permissions();

  // --- Store port -----------------------------------------------------------------------
  PortDispatch dispatch_port_request(PersistRequest request);
  void apply_port_report(PortRequestToken token, std::uint64_t revision, PortOutcome outcome,
                         SnapshotCell& cell);
  // The next token, for requests that carry one outside the store (acts).
  PortRequestToken mint_token();

  // --- Toasts ---------------------------------------------------------------------------
  // Any notice that is no Drop's outcome. A notice a finished Drop left is retired first:
  // it hides nothing that comes after it.
  bool admit_toast(ToastRequest request);
  // A Drop's outcome. The toast an earlier Drop's outcome left is retired first, so a
  // later Drop's outcome takes its place whatever the two priorities; within one Drop
  // the rule above decides. Remembers the toast when it became the visible one.
  bool admit_drop_notice(ToastRequest request);
  // Retires the toast an earlier Drop's outcome left, when it is still there: a Drop that
  // finishes without a notice of its own takes it away too.
  void retire_earlier_drop_notice();
  bool push_toast(ToastRequest request, SnapshotCell& cell);
  bool retire_toast(std::uint64_t id);
  bool dismiss_toast(std::uint64_t id, SnapshotCell& cell);
  void clear_update_toast();

  // --- Health entries -------------------------------------------------------------------
  std::uint64_t next_health_id();
  // Raises the entry's toast (if its kind has one), then lists the entry.
  void push_health_entry(HealthEntry entry);
  bool dismiss_health_entry(std::uint64_t id, SnapshotCell& cell);
  void push_storage_degradation(const StorageDegradation& degradation);
  void push_platform_degradation(const PlatformDegradation& degradation);
  void push_storage_recovery(const StorageRecovery& recovery);
  // Replaces the update problem entry with one carrying the first 512 characters.
  void update_problem(std::string_view text);

  // --- Domain events --------------------------------------------------------------------
  void emit_domain_event(std::string at, std::optional<std::string> drop, DomainEventKind kind);
  void record_abnormal_termination(std::string at);
  void record_capture_started(std::string at);
  void record_capture_cancelled(std::string at);
  void record_capture_ignored(std::string at);
  std::vector<DomainEvent> domain_event_log() const { return domain_events.events(); }
  bool consume_granted_automation_ticket(PermissionRequirement requirement);
  // Where to allow automation for a terminal (1 iTerm2, 2 Terminal.app, 3 Ghostty, 0
  // unidentified); none when nothing is refused or the code is unknown.
  std::optional<std::string> automation_settings_note(std::uint8_t terminal_code) const;

  // --- Settings -------------------------------------------------------------------------
  PortDispatch update_settings(const Settings& incoming,
                               const std::optional<std::vector<std::string>>& changed_keys,
                               support::MonotonicInstant now, ScanQueue& scan_queue,
                               SnapshotCell& cell);

  // --- SSH hosts and agent designations (host_designation_requests.cpp) -----------------
  support::Result<void, CoreError> add_remote_host(const std::string& alias,
                                                   const std::optional<std::string>& label,
                                                   support::Iso8601Instant added_at,
                                                   SnapshotCell& cell);
  support::Result<void, CoreError> remove_remote_host(std::string_view alias, SnapshotCell& cell);
  // None when there was nothing to clear.
  support::Result<std::optional<PortDispatch>, CoreError> set_session_agent(
      const SessionKey& key, AgentKind agent, std::string_view designated_at, SnapshotCell& cell);
  support::Result<std::optional<PortDispatch>, CoreError> clear_session_agent(const SessionKey& key,
                                                                              SnapshotCell& cell);
  // Assigns a listed session to the slot (session_slot_assignment.cpp); a slot holding
  // another target is replaced only when `replace` names its key. Without the data folder
  // an assignment holds in this run and is answered as the refusal that says it is not kept.
  support::Result<SessionSlotAssignment, CoreError> assign_session_slot(
      SlotNumber slot, const SessionKey& key, const std::optional<SessionKey>& replace,
      SnapshotCell& cell);
  // Publishes, then hands the settings to storage: the refusal to answer when they cannot
  // be kept because the run does not use its data folder (the change holds in this run).
  std::optional<CoreError> save_settings_published(SnapshotCell& cell);
  std::optional<PortDispatch> save_aliases_published(SnapshotCell& cell);

  // --- Jobs on SSH hosts (remote_checks.cpp, remote_scans.cpp, remote_sweeps.cpp) -------
  // Refused for an alias that is not configured.
  support::Result<RemoteCheckStart, CoreError> check_remote_host(std::string_view alias,
                                                                 RemoteCheckQueue& queue,
                                                                 SnapshotCell& cell);
  // True when the report answered the host's check still out; a connected host starts a
  // scan of the hosts' panes.
  bool apply_remote_check_report(std::uint64_t token, std::string_view alias,
                                 RemoteCheckOutcome outcome, RemoteScanQueue& scan_queue,
                                 SnapshotCell& cell);
  RemoteScanStart request_remote_scan(RemoteScanQueue& queue, SnapshotCell& cell);
  // True when the report answered the scan still out and was applied. A host added while
  // that scan ran, which it did not cover, is scanned next.
  bool apply_remote_scan_report(std::uint64_t token, RemoteHostScans results, std::string_view at,
                                RemoteScanQueue& queue, SnapshotCell& cell);
  // Refused for an alias that is not configured.
  support::Result<RemoteSweepStart, CoreError> sweep_remote_host(std::string_view alias,
                                                                 RemoteSweepQueue& queue,
                                                                 SnapshotCell& cell);
  // True when the report answered the host's sweep still out and was folded in.
  bool apply_remote_sweep_report(std::uint64_t token, std::string_view alias, std::string_view at,
                                 const RemoteSweepOutcome& outcome, SnapshotCell& cell);

  // --- Prompt library, retention and history deletion (preference_requests.cpp) --------
  support::Result<PromptLibraryOutcome, CoreError> edit_prompt_library(
      const PromptLibraryEdit& edit, SnapshotCell& cell);
  // Saves a retention that differs in its days or its mark.
  void save_retention(RetentionDays retention, SnapshotCell& cell);
  // Plans, or with `execute` carries out, a deletion; refused changes nothing.
  HistoryDeletionReply start_history_deletion(const HistoryDeletionRequest& request,
                                              const support::Iso8601Instant& now, bool execute,
                                              SnapshotCell& cell);

  // --- Permission requests (permission_requests.cpp) ------------------------------------
  // Publishes (when a cell is given) only when a consent prompt was opened.
  PermissionGateResult gate_permission(PermissionRequirement requirement, SnapshotCell* cell);
  PermissionConsentResult answer_permission_prompt(const PermissionPromptId& prompt, bool allow,
                                                   SnapshotCell& cell);
  PermissionRefreshResult refresh_permissions();
  PermissionReportApply apply_permission_report(const PermissionReport& report, SnapshotCell& cell);
  // True when a consent prompt was opened; never publishes.
  bool brief_unhosted_focus(const SessionKey& key);

  // --- Scan schedule (scan_schedule.cpp, scan_reports.cpp) ------------------------------
  std::chrono::nanoseconds period_for(Transport transport) const;
  // Reclaims overdue scans, dispatches the due ones; answers the next due instant.
  std::optional<support::MonotonicInstant> on_scan_tick(support::MonotonicInstant now,
                                                        ScanQueue& queue, SnapshotCell& cell);
  ScanTrigger request_priority_scan(support::MonotonicInstant now, Transport transport,
                                    ScanQueue& queue);
  ScanDispatch dispatch_scan(support::MonotonicInstant now, const ScanTick& tick,
                             std::chrono::nanoseconds period, ScanQueue& queue);
  void apply_scan_report(PortRequestToken token, std::uint64_t revision,
                         support::MonotonicInstant arrival, ScanResult result, SnapshotCell& cell);
  // Rebuilds the session rows and the scan period and marks the frozen candidates; true
  // when the listed keys or their auxiliary transports changed or a candidate was marked.
  bool reproject_sessions();
  // Applies switched activation settings; true when the permissions were projected.
  bool apply_activation_changes(const Settings& previous, support::MonotonicInstant now,
                                ScanQueue& queue);

  // --- Queries --------------------------------------------------------------------------
  // The row of the first registered session with the key's id (transport and generation
  // not compared).
  std::optional<SessionEntry> session_entry(const SessionKey& key) const;
  // The listed row under the whole key, as the pages see it.
  std::optional<SessionEntry> listed_session_entry(const SessionKey& key) const;
  // Success when a session is registered under the whole key; the registry's refusal as
  // a stale error otherwise.
  support::Result<void, CoreError> resolve_session(const SessionKey& key) const;
  // The terminal facts a probe of `key` is judged with, by the key's transport: the
  // registry's reading of an iTerm2 session and the projected permissions at this moment;
  // a native adapter's own facts as it reported them with the probe (read only for cmux
  // and muxy). `enter_wanted` is left false for the caller to set.
  CapabilityDemand capability_facts_for(const SessionKey& key,
                                        const std::optional<NativeAdapterFacts>& native) const;
  // Per transport, how its scanning and its macOS permissions stand.
  std::vector<TransportStanding> environment_standing() const;
  // Whether the settings list an SSH host with this alias (compared byte for byte).
  bool has_remote_host(std::string_view alias) const;
  // Work that an update installation must not cut short: a Drop in flight, store requests
  // or scans outstanding, remote checks, stagings or sweeps in flight.
  bool has_pending_work() const;
  // The transport of the Drop in flight's chosen target; none until the drop state
  // machine joins the state and a target is chosen.
  std::optional<Transport> drop_target_transport() const {
    if (!drop.injection) return std::nullopt;
    return drop.injection->target.transport;
  }

  // --- State ----------------------------------------------------------------------------
  AppSnapshot snapshot;
  updater::Policy update_policy;
  PermissionDomain permission_domain;
  PermissionPort permission_port;
  AliasesDocument aliases;
  HistoryDocument history;
  SessionRegistry registry;
  LastTargetState last_target = LastTargetState::empty();
  SessionSlots session_slots;

  ToastBook toasts;
  IdCounter health_ids{"health entry ids are strictly increasing and never reused"};

  StorePort store;
  // Set when the run does not use its data folder: why it was refused at start (possibly
  // empty), or that it was removed while the run went on; nothing is handed to storage
  // then, and a change of the user's is answered as not kept.
  std::optional<std::string> data_folder_refusal;
  // The folder was removed while the run went on: the failed save that found it raised the
  // cause's health entry, not the start's.
  bool data_folder_removed = false;
  // Shared by store requests, scans and acts.
  IdCounter tokens{"port request tokens are strictly increasing and never reused"};
  std::map<PortRequestToken, OutstandingRequest> outstanding;
  // The newest queued save of the settings and of the aliases document.
  std::optional<PortRequestToken> latest_settings_save;
  std::optional<PortRequestToken> latest_aliases_save;
  StoreStatistics store_statistics;

  DomainEventLog domain_events;
  std::optional<TelemetrySink> telemetry;

  ScanSchedule scans;
  // One row per registered session, before rows of one terminal are merged.
  std::vector<SessionEntry> registered_views;

  RemoteChecks remote_checks;
  RemoteSweeps remote_sweeps;
  RemoteStagings remote_stagings;
  // The moment each staging in flight must have reported by (staging_deadline.hpp).
  StagingDeadlines staging_deadlines;
  // The one scan of the hosts' panes that may be out, under its own tokens; each report
  // applied to the registry takes the next epoch of its own counter.
  bool remote_scan_in_flight = false;
  std::uint64_t remote_scan_token = 0;
  std::vector<std::string> remote_scan_aliases;  // the hosts the scan out covers
  IdCounter remote_scan_tokens{"remote scan tokens are strictly increasing and never reused"};
  IdCounter remote_scan_epochs{"remote scan epochs are strictly increasing", 1};

  // Written by the run loop's own steps.
  bool capture_active = false;
  std::optional<bool> screen_reader_active;
  std::optional<std::string> presented_drop_id;
  std::optional<PendingCommit> pending_commit;

  // The Drop in flight and what hangs on it (drop_orchestration.hpp).
  DropOrchestration drop;
  // The browse counter and the focus follow-up waiting for its report (browse_handlers.hpp).
  BrowseBook browse;
};

}  // namespace tarnwick::core
