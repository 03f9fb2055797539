#pragma once
// Settling a focus follow-up: the report of a parked focus act, its deadline, and the
// notices that tell the user where the pane is when its tab could not be confirmed.

#include <cstdint>
#include <optional>

#include "core/actor/core_state.hpp"
#include "core/actor/focus_plan.hpp"
#include "core/model/act_report.hpp"

namespace tarnwick::core {

// 1.8 s for a focus on a tmux session, 2.8 s for any other.
std::chrono::nanoseconds focus_follow_up_span(Transport transport);

// The terminal code of the automation settings note for a transport: 1 iTerm2, 2
// Terminal.app, 3 Ghostty, 0 a tmux pane (its terminal is not known); none otherwise.
std::optional<std::uint8_t> automation_terminal_code(Transport transport);

// The plan for bringing `key` forward, with the toast to show when it cannot be confirmed.
FocusPlan focus_plan(const CoreState& s, const SessionKey& key, std::optional<ToastRequest> toast);

// The delivered notice with the automation settings note of the transport appended.
std::optional<ToastRequest> unconfirmed_focus_notice(const CoreState& s, Transport transport);

// Takes a report that answers the parked focus act and settles it: a confirmed focus ends
// quietly, a tmux client shown on the plan's host moves on to the host's tab, anything
// else shows why the tab may not be in front. False for any other report.
bool settle_focus_report(CoreState& s, const ActReport& report, support::MonotonicInstant now,
                         ActQueue& act, SnapshotCell& cell);

// Shows the toast of a focus that could not be confirmed; publishes when it became
// visible.
void settle_unconfirmed_focus(CoreState& s, const FocusPlan& plan, bool no_client,
                              SnapshotCell& cell);

// Settles an overdue parked focus as failed. Answers its deadline while it is pending,
// else none.
std::optional<support::MonotonicInstant> expire_browse_jump(CoreState& s,
                                                            support::MonotonicInstant now,
                                                            ActQueue& act, SnapshotCell& cell);

}  // namespace tarnwick::core
