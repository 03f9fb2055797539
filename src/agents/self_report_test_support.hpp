#pragma once
// Test helper: short names for the two kinds of self-report, and GoogleTest printing them
// by their fields instead of their bytes.

#include <ostream>

#include "src/agents/self_report.hpp"

namespace tarnwick::agents {

using Absent = SelfReportOutcome::Absent;
using Present = SelfReportOutcome::Present;

inline void PrintTo(const SelfReportOutcome& outcome, std::ostream* out) {
  if (const auto* present = std::get_if<SelfReportOutcome::Present>(&outcome.value)) {
    *out << "Present{at ";
    if (present->at) {
      *out << *present->at;
    } else {
      *out << "none";
    }
    *out << ", status " << static_cast<int>(present->status) << ", source "
         << static_cast<int>(present->source) << "}";
  } else {
    *out << "Absent{" << static_cast<int>(std::get<SelfReportOutcome::Absent>(outcome.value).reason)
         << "}";
  }
}

}  // namespace tarnwick::agents
