#pragma once
// The drop handlers of the core actor: free
// functions over CoreState, each ending with the journal applied, the Drop re-projected
// and the snapshot published when it changed anything.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actor/drop_handlers/drop_orchestration.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/model/core_error.hpp"
#include "core/model/registry/session_slots.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// The queues a drop handler may fill, each without waiting.
struct DropPorts {
  ProbeQueue& probe;
  ActQueue& act;
  // The uploads of an SSH Drop's images and the cleanups after them; none: not served.
  RemoteStageQueue* staging = nullptr;
  RemoteSweepQueue* sweep = nullptr;
  // The scans of the SSH hosts' panes, asked for when a host's scan left a choice
  // unanswered; none: not served.
  RemoteScanQueue* remote_scan = nullptr;
};

// --- Start, target choice, confirmation, cancellation (drop_start.cpp) --------------
DropStart begin_drop(CoreState& s, std::vector<ContextBundleItem> items, const std::string& at,
                     SnapshotCell& cell);
support::Result<void, CoreError> select_drop_target(
    CoreState& s, const std::optional<DropSelectionCorrelation>& correlation, const SessionKey& key,
    const std::string& at, support::MonotonicInstant now, const DropContext& context,
    std::optional<DropIntent> intent, DropPorts ports, SnapshotCell& cell);
// The last successful target (no slot) or a session-shortcut slot, used only when it
// still resolves to `expected_key` (drop_remembered_target.cpp).
support::Result<void, CoreError> select_remembered_target(
    CoreState& s, std::optional<SlotNumber> slot,
    const std::optional<DropSelectionCorrelation>& correlation, const SessionKey& expected_key,
    const std::string& at, support::MonotonicInstant now, const DropContext& context,
    DropPorts ports, SnapshotCell& cell);
bool confirm_drop(CoreState& s, std::string_view confirmation_id, const std::string& at,
                  support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell);
bool decline_drop(CoreState& s, std::string_view confirmation_id, const std::string& at,
                  SnapshotCell& cell);
// A failed Drop back to target choice: true when it went back, false when no Drop is
// failed; refused when its text is already in a pane, where a second try would type it
// again.
support::Result<bool, CoreError> retarget_drop(CoreState& s, const std::string& at,
                                               SnapshotCell& cell);
bool cancel_drop(CoreState& s, const std::string& at, SnapshotCell& cell);

// --- Reports (drop_probe_reports.cpp, drop_acts.cpp) ---------------------------------
void apply_probe_report(CoreState& s, const ProbeReport& report, const std::string& at,
                        support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell);
void apply_act_report(CoreState& s, const ActReport& report, const std::string& at,
                      support::MonotonicInstant now, DropPorts ports, SnapshotCell& cell);

// --- Deadlines (drop_deadlines.cpp) ---------------------------------------------------
// The Drop's pending deadline when it has not passed yet, else none.
std::optional<support::MonotonicInstant> expire_drop_deadline(CoreState& s,
                                                              support::MonotonicInstant now,
                                                              const std::string& at,
                                                              DropPorts ports, SnapshotCell& cell);
std::optional<support::MonotonicInstant> drop_deadline(const CoreState& s);

// --- Helpers (drop_settle.cpp, drop_failure.cpp) -------------------------------------
void drain_drop_journal(CoreState& s, const std::string& at);
void drain_drop_pins(CoreState& s);
void refresh_active_drop(CoreState& s);
// Apply the journal, re-project, publish.
void settle_injection_turn(CoreState& s, const std::string& at, SnapshotCell& cell);
// Settles the ended Drop held in the slot (Done, Cancelled or given up): last target,
// history record, release; `done` when it ended delivered. Does not publish.
void finish_drop(CoreState& s, const std::string& at, bool done);
void dispatch_probe(CoreState& s, PointIndex purpose, support::MonotonicInstant now,
                    DropPorts ports);
bool drop_matches_correlation(const CoreState& s, const DropSelectionCorrelation& correlation);
void fail_unobserved(CoreState& s, PointIndex point, const BlockReason& reason);
// Settles an attach-only Drop waiting for its third look at the pane, which did not come
// back (`why`), as delivered without bringing the pane forward: the paste was read back
// from the pane. False, and nothing changed, for any other Drop.
bool deliver_unseen_attach(CoreState& s, std::string_view why, const std::string& at);
void park_failed_from(CoreState& s, DropFailure failure, bool timed_out);
std::uint8_t agent_confirmation(const CoreState& s);
bool permits_unconfirmed_send(const CoreState& s, const SessionKey& key);
std::string toast_target_name(const SessionEntry& row);
// The target's row: listed by id, else among the frozen candidates by key.
std::optional<SessionEntry> drop_target_entry(const CoreState& s, const SessionKey& key);
std::vector<ToastAction> drop_recovery_actions(const std::string& capture_id,
                                               const std::optional<std::string>& drop_id);

// --- Notices (drop_notices.cpp) --------------------------------------------------------
void record_delivery(CoreState& s, const SessionKey& target, bool sent);
std::optional<ToastRequest> delivered_focus_notice(const CoreState& s);
// The delivered notice with the automation settings note of the transport appended.
std::optional<ToastRequest> unconfirmed_focus_notice(const CoreState& s, Transport transport);
std::optional<ToastRequest> delivered_no_client_notice(const CoreState& s, const SessionKey& key);
ToastRequest no_client_toast(const TmuxAttachTarget& target);
ToastRequest with_unconfirmed_tab_instruction(const CoreState& s, ToastRequest toast,
                                              Transport transport);
bool correct_settled_drop(CoreState& s, const ActReport& report, SnapshotCell& cell);

}  // namespace tarnwick::core
