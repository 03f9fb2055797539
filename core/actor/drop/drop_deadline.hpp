#pragma once
// The one deadline of the Drop in flight, and the rule it is made by: a Drop's deadline is
// never a figure of its own, but the sum of the budgets of the steps it waits for, each
// with the allowance for handing the step over. From the choice of a target (or the
// user's confirmation) up to Enter a Drop waits for the probes of the three validation
// points, the paste and Enter: so a Drop whose every step keeps its budget can never be
// failed by its deadline, however busy the machine. A new step, or a larger budget, is
// added to the sum here, never to the figure. The focus act (and the hosting terminal's
// focus) and the upload of an SSH Drop's images have spans of their own, each held
// against its step's budget in the same way.

#include <chrono>

#include "core/model/acts_and_probes/act_budget.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

// What one step may take beyond its adapter's budget: the core handing the request to
// the lane and the lane's report back to the core (each a wake-up of another thread),
// the start of the program the step runs, which its time-out does not count, and the
// runner's grace for the program's output (250 ms).
inline constexpr std::chrono::nanoseconds kStepHandOver = std::chrono::milliseconds(500);

// The probes the deadline covers: one for each validation point.
inline constexpr int kDropProbes = 3;

// From the choice of a target or a confirmation to Enter: three probes, the paste and
// Enter, each with its hand-over.
std::chrono::nanoseconds drop_deadline_span(Transport transport);

// 180 s for the upload of an SSH Drop's images.
inline constexpr std::chrono::nanoseconds kStagingSpan = std::chrono::seconds(180);
// 2.8 s for the focus act, longer than every transport's focus budget with its hand-over.
inline constexpr std::chrono::nanoseconds kFocusSpan =
    std::chrono::seconds(2) + std::chrono::nanoseconds(800'000'000);

}  // namespace tarnwick::core
