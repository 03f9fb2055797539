#pragma once
// "first-run-report.json": how far the user got through first-run onboarding. Steps are
// those of the onboarding gate: 0 nothing acknowledged yet, 1 the environment report was
// acknowledged, 2 the usage-sharing question was answered, 3 onboarding is complete.

#include <cstdint>
#include <string_view>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

inline constexpr std::string_view kOnboardingReportFileName = "first-run-report.json";
inline constexpr std::uint32_t kOnboardingReportSchemaVersion = 2;

namespace first_run {

// Writes {"schemaVersion":2,"acknowledgedAt":...,"step":...} compactly by atomic
// replacement without the directory flush. `step` is 0 to 3 ("report", "consent",
// "firstDrop", "done"); a larger number is recorded as "done".
support::Result<void, StorageError> record_onboarding_step(const DomainDir& dir, std::uint8_t step,
                                                           std::string_view acknowledged_at);

// The recorded step, 0 to 3. A missing report reads as 0, a damaged one as 2, and a
// report written by an earlier version as 3. The file is never modified.
std::uint8_t read_onboarding_step(const DomainDir& dir);

}  // namespace first_run

}  // namespace tarnwick::persistence
