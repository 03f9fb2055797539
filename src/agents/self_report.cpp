/*
 * Maps an agent's status word to a status and turns a report dated too far ahead into an absence.
 */
#include "src/agents/self_report.hpp"

#include "src/agents/self_report_time.hpp"

namespace tarnwick::agents {

std::optional<SelfReportStatus> from_agent_word(std::string_view word) {
  if (word == "idle") return SelfReportStatus::Idle;
  if (word == "busy") return SelfReportStatus::Busy;
  if (word == "waiting") return SelfReportStatus::Waiting;
  return std::nullopt;
}

SelfReportOutcome SelfReportOutcome::present_unless_in_the_future(std::int64_t now_ms) const {
  const auto* present = std::get_if<Present>(&value);
  // A report without a time cannot be judged and stays; exactly 1000 ms ahead also stays.
  if (present && present->at && self_report::more_than_after(*present->at, now_ms, 1000)) {
    return {Absent{SelfReportAbsence::InTheFuture}};
  }
  return *this;
}

}  // namespace tarnwick::agents
