/*
 * Turns session rows into a numbered pick list and writes it as JSON. Both ways of building a list
 * go through the append function, which numbers a row by the list's length at that moment, so a
 * list extended in several calls goes on counting where it stopped.
 */
#include "core/model/snapshot/drop_candidate.hpp"

#include <string>
#include <utility>

#include "support/json.hpp"

namespace tarnwick::core {

support::Json to_json(CandidateInvalidation invalidation) {
  return std::string(kCandidateInvalidationNames[static_cast<std::size_t>(invalidation)]);
}

support::Json DropCandidate::to_json() const {
  support::Json json = support::Json::object();
  json["number"] = number ? support::Json(*number) : support::Json(nullptr);
  json["entry"] = entry.to_json();
  json["invalidation"] = invalidation ? core::to_json(*invalidation) : support::Json(nullptr);
  return json;
}

std::vector<DropCandidate> numbered_candidates(std::vector<SessionEntry> entries) {
  std::vector<DropCandidate> candidates;
  append_numbered_candidates(candidates, std::move(entries));
  return candidates;
}

void append_numbered_candidates(std::vector<DropCandidate>& candidates,
                                std::vector<SessionEntry> entries) {
  candidates.reserve(candidates.size() + entries.size());
  for (SessionEntry& entry : entries) {
    std::optional<std::uint8_t> number;
    // The size is read before the push, so it counts the rows already there: with seven in the
    // list, the next two rows get 8 and 9 and the one after gets none.
    if (candidates.size() < 9) number = static_cast<std::uint8_t>(candidates.size() + 1);
    candidates.push_back(DropCandidate{number, std::move(entry), std::nullopt});
  }
}

support::Json to_json(const std::vector<DropCandidate>& candidates) {
  support::Json json = support::Json::array();
  for (const DropCandidate& candidate : candidates) json.push_back(candidate.to_json());
  return json;
}

}  // namespace tarnwick::core
