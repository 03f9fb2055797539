#pragma once
// The session list the HUD shows when it is opened without a capture, to jump to a
// session.

#include <string>
#include <vector>

#include "core/model/snapshot/drop_candidate.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct ActiveBrowse {
  std::string browse_id;  // "browse-" and a decimal number
  std::vector<DropCandidate> candidates;

  bool operator==(const ActiveBrowse&) const = default;

  // {"browseId", "candidates"}.
  support::Json to_json() const;
};

}  // namespace tarnwick::core
