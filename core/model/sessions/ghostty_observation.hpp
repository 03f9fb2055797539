#pragma once
// What the Ghostty adapter observed about Ghostty itself when it listed a surface: the
// target and observation flags with the closed Ghostty permission facts, and the
// measured column of the Ghostty build (what that build lets Tarnwick do).

#include <optional>
#include <string>
#include <string_view>

#include "core/model/registry/permission_facts.hpp"

namespace tarnwick::core {

struct GhosttyObservation {
  bool target_found = false;
  bool observed = false;
  ClosedFact automation = ClosedFact::Pending;
  ClosedFact accessibility = ClosedFact::Pending;
  ClosedFact post_event = ClosedFact::Pending;

  bool operator==(const GhosttyObservation&) const = default;

  static GhosttyObservation from_permission_facts(bool target_found, bool observed,
                                                  const PermissionFacts& facts);
};

// A Ghostty build whose abilities are known. An unknown build has no column.
struct GhosttyMeasuredColumn {
  std::string label;
  bool exposes_pane_process = false;
  bool reads_back = false;
  bool read_back_needs_accessibility = false;
  bool focus_by_automation = false;

  bool operator==(const GhosttyMeasuredColumn&) const = default;

  // "native-process-api" when the native process API is reported (whatever the
  // version); "1.3.1" for version "1.3.1" build "15212"; none otherwise.
  static std::optional<GhosttyMeasuredColumn> from_observed_api(std::string_view version,
                                                                std::string_view build,
                                                                bool native_process_api);
};

}  // namespace tarnwick::core
