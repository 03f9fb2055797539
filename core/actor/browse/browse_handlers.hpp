#pragma once
// The browse and session-jump handlers of the core actor, free functions over
// CoreState: opening and closing the session list, the frozen candidate list and its
// marks, the jump by row or by shortcut slot, and the focus follow-up a jump (or a
// Drop's focus on a tmux pane) leaves waiting for its report.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/browse/browse_jump.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/core_error.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/snapshot/drop_candidate.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// Opens the list, frozen from the listed sessions, unless a Drop is in flight or a list
// is already open. Publishes when it opened one.
BrowseStart begin_browse(CoreState& s, SnapshotCell& cell);
// Closes the list; publishes and answers true only when one was open.
bool cancel_browse(CoreState& s, SnapshotCell& cell);

// The listed sessions in candidate order (the user's sort setting), the first nine
// numbered. Shared by a Drop's start and the browse.
std::vector<DropCandidate> freeze_candidates(const CoreState& s);
// Marks each still valid candidate whose session left the registry (departed) or came
// back under another generation (staleGeneration). A mark is never lifted.
void invalidate_candidates_against(std::vector<DropCandidate>& candidates,
                                   const std::map<std::string, SessionEntry>& by_id);
// Appends the listed sessions whose ids none of the candidates has, in candidate order,
// after the rows already there: no row moves, so a number or an arrow never lands on a
// row other than the one the user saw under it.
void append_arrived_candidates(const CoreState& s, std::vector<DropCandidate>& candidates);

// Brings a row of the open list forward. Refusals change nothing; a dispatched jump
// parks until its report or deadline and closes the list.
support::Result<void, CoreError> jump_to_session(CoreState& s, const SessionKey& key,
                                                 support::MonotonicInstant now, ActQueue& act,
                                                 SnapshotCell& cell);
// The session a shortcut slot holds, when it was chosen in this run, still resolves and
// is the session the caller expects; then as jump_to_session.
support::Result<void, CoreError> jump_to_session_slot(CoreState& s, SlotNumber slot,
                                                      const SessionKey& expected_key,
                                                      support::MonotonicInstant now, ActQueue& act,
                                                      SnapshotCell& cell);

// At the parked jump's deadline, settles it as a failed focus; answers the deadline
// while it is still ahead, else none.
std::optional<support::MonotonicInstant> expire_browse_jump(CoreState& s,
                                                            support::MonotonicInstant now,
                                                            ActQueue& act, SnapshotCell& cell);

// The terminal whose automation permission explains an unconfirmed focus: 1 iTerm2, 2
// Terminal.app, 3 Ghostty, 0 a tmux pane (its terminal is not known by name); none
// otherwise.
std::optional<std::uint8_t> automation_terminal_code(Transport transport);

// What a tmux focus report says about the client brought forward.
struct MovedClientTty {
  std::optional<std::string> tty;  // canonical, none when blank or not reported
  bool no_client = false;          // no client is attached to the pane's session
};
MovedClientTty moved_client_tty(const ActReport& report);

// The follow-up plan of a focus on `key`.
FocusPlan focus_plan(const CoreState& s, const SessionKey& key, std::optional<ToastRequest> toast);
// Takes the act report that answers the parked jump; false for any other report.
bool settle_focus_report(CoreState& s, const ActReport& report, support::MonotonicInstant now,
                         ActQueue& act, SnapshotCell& cell);
// Shows the toast of a focus that could not be confirmed.
void settle_unconfirmed_focus(CoreState& s, const FocusPlan& plan, bool no_client,
                              SnapshotCell& cell);

}  // namespace tarnwick::core
