/*
 * Records when the steps of a Drop were sent and answered, and prints them as offsets from the
 * choice of its target. chose() has to come first, as it clears the steps and sets the origin.
 * Each answered() fills in the step added last, so it must follow its own sent() before another
 * goes out. Between choices the internal clock only moves forward, and it dates the next step.
 */
#include "core/actor/drop_handlers/drop_timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace tarnwick::core {
namespace {

// Whole milliseconds from `from` to `to`, negative when `to` is earlier.
long long since(support::MonotonicInstant from, support::MonotonicInstant to) {
  // The cast cuts towards zero: 1.9 ms gives 1, and half a millisecond early gives 0.
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

}  // namespace

void DropTimeline::chose(support::MonotonicInstant at, support::MonotonicInstant deadline) {
  chosen_ = at;
  now_ = at;
  deadline_ = deadline;
  expired_.reset();
  steps_.clear();
}

void DropTimeline::renewed(support::MonotonicInstant at, support::MonotonicInstant deadline) {
  now_ = std::max(now_, at);
  deadline_ = deadline;
}

void DropTimeline::sent(std::string_view step) {
  steps_.push_back(Step{std::string(step), now_, std::nullopt, std::nullopt, std::nullopt});
}

void DropTimeline::answered(std::optional<support::MonotonicInstant> seen,
                            support::MonotonicInstant answered,
                            std::optional<support::MonotonicInstant> taken) {
  // With no step recorded the answer is dropped, but its instants still move the clock.
  if (!steps_.empty()) {
    Step& step = steps_.back();
    step.seen = seen;
    step.answered = answered;
    step.taken = taken;
  }
  // Without `taken` the answer's own instant counts: answered at 40 dates the next step 40, and
  // taken at 45 dates it 45.
  now_ = std::max({now_, answered, taken.value_or(answered)});
}

void DropTimeline::expired(support::MonotonicInstant at) {
  expired_ = at;
  now_ = std::max(now_, at);
}

std::string DropTimeline::describe() const {
  std::string text;
  for (const Step& step : steps_) {
    text += fmt::format("{} sent {}", step.name, since(chosen_, step.sent));
    if (step.seen) text += fmt::format(", seen {}", since(chosen_, *step.seen));
    if (step.answered) {
      text += fmt::format(", answered {}", since(chosen_, *step.answered));
    } else {
      text += ", no answer";
    }
    if (step.taken) text += fmt::format(", taken {}", since(chosen_, *step.taken));
    text += "; ";
  }
  text += fmt::format("deadline {}", since(chosen_, deadline_));
  if (expired_) text += fmt::format(", passed {}", since(chosen_, *expired_));
  return text;
}

}  // namespace tarnwick::core
