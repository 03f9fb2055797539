#pragma once
// One iTerm2 act, the act lane's blocking job: without leave to send Apple events, or
// for a key that names no iTerm2 session, it fails at once and runs nothing; otherwise
// it runs the act's program through osascript with the act's fixed time-out and reads
// the run as an outcome:
//   paste  (payload, GUID; 1.2 s)  succeeded: Performed; timed out: Unconfirmed with the
//                                  milliseconds the run took;
//   Enter  (GUID; 180 ms)          succeeded: Performed; timed out: Unconfirmed;
//   focus  (GUID; 1.5 s)           printed "ok": Performed; printed anything else or
//                                  timed out: Unconfirmed;
// and any other failure Failed with the run's failure reason (a fixed text per act
// when the run gives none). A session iTerm2 no longer has fails its program with
// "session not found".
//
// Threading: perform_act blocks; clone_work is pure.

#include <chrono>

#include "core/model/acts_and_probes/act_budget.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "src/transports/iterm2/lane_equipment.hpp"

namespace tarnwick::transports::iterm2 {

// The act budgets the core's Drop deadline is made from.
inline constexpr auto kPasteTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
    core::act_budget(core::Transport::Iterm2, core::TransportActKind::Paste));
inline constexpr auto kEnterTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
    core::act_budget(core::Transport::Iterm2, core::TransportActKind::Enter));
inline constexpr auto kFocusTimeout = std::chrono::duration_cast<std::chrono::milliseconds>(
    core::act_budget(core::Transport::Iterm2, core::TransportActKind::Focus));

// An act's work with the session it is for, as the blocking job takes it.
struct TargetedWork {
  core::SessionKey target;
  core::ActWork work;
};

// A copy of the request's work for the job, which outlives nothing of the request.
TargetedWork clone_work(const core::ActRequest& request);

core::InjectionOutcome perform_act(bool authorised, const TargetedWork& act,
                                   const LaneEquipment& with);

}  // namespace tarnwick::transports::iterm2
