#pragma once
// "run-marker.json": present from the start of a run until its clean exit, so that the
// next start can tell whether the previous run ended without passing through the exit
// path (a crash, a forced quit, a power loss).

#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/storage_error.hpp"

namespace tarnwick::persistence {

inline constexpr std::string_view kRunMarkerFileName = "run-marker.json";

enum class PreviousRun { Clean, EndedAbnormally, Unknown };

struct RunMarkerOutcome {
  std::vector<StorageError> errors;  // every problem met, in order
  PreviousRun previous_run = PreviousRun::Unknown;
};

namespace marker {

// Judges the previous run by the marker it left (never following a link), then writes
// this run's marker {"schemaVersion":1,"startedAt":...} compactly, without a final line
// feed. Failures are collected, never thrown; the verdict stands whatever the write does.
RunMarkerOutcome begin_run(const DomainDir& dir, std::string_view started_at);

// Deletes the marker. True when it is gone afterwards (deleted or already absent).
bool end_run(const DomainDir& dir);

// At exit: asks the window shell where the data directory is, creating nothing, and
// deletes the marker there; every failure is ignored.
void end_run_for_app(const platform::window_shell::AppHandle& app);

}  // namespace marker

}  // namespace tarnwick::persistence
