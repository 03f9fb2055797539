#pragma once
// How one upload cycle ended: the batch was accepted or rejected (both carry the batch's
// event ids, which leave the queue), or it failed and stays queued. A plain value.

#include <string>
#include <vector>

namespace tarnwick::telemetry {

struct CycleOutcome {
  enum class Kind { Accepted, Rejected, Failed };

  Kind kind = Kind::Failed;
  std::vector<std::string> event_ids;  // in batch order; empty for Failed

  static CycleOutcome accepted(std::vector<std::string> ids) {
    return {Kind::Accepted, std::move(ids)};
  }
  static CycleOutcome rejected(std::vector<std::string> ids) {
    return {Kind::Rejected, std::move(ids)};
  }
  static CycleOutcome failed() { return {Kind::Failed, {}}; }

  bool operator==(const CycleOutcome&) const = default;
};

}  // namespace tarnwick::telemetry
