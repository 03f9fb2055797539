#pragma once
// A session offered for a Drop or a browse, as the row was when the list was fixed.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/model/snapshot/session_entry.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// Why a candidate can no longer be chosen.
enum class CandidateInvalidation { Departed, StaleGeneration };
inline constexpr std::array<std::string_view, 2> kCandidateInvalidationNames = {"departed",
                                                                                "staleGeneration"};
support::Json to_json(CandidateInvalidation invalidation);

struct DropCandidate {
  std::optional<std::uint8_t> number;  // 1 to 9 for the first nine, none from the tenth on
  SessionEntry entry;
  std::optional<CandidateInvalidation> invalidation;  // none while still valid

  bool operator==(const DropCandidate&) const = default;

  // {"number", "entry", "invalidation"}.
  support::Json to_json() const;
};

// The rows as candidates in list order, the first nine numbered 1 to 9.
std::vector<DropCandidate> numbered_candidates(std::vector<SessionEntry> entries);
// The rows appended to the list in order, numbered by their place in the whole list.
void append_numbered_candidates(std::vector<DropCandidate>& candidates,
                                std::vector<SessionEntry> entries);

support::Json to_json(const std::vector<DropCandidate>& candidates);

}  // namespace tarnwick::core
