#pragma once
// Rotation of the per-run diagnostic logs in the cache folder "diagnostic-logs": files
// older than 14 days go first, then the oldest of the rest until the folder holds at
// most 45 MiB. Every removal goes through the cache deletion boundary; the result is a
// report of counts and nothing is printed. Blocking; safe from any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/capture_store/deletion_boundary.hpp"

namespace tarnwick::capture_store {

inline constexpr std::string_view kDiagnosticLogsSubtree = "diagnostic-logs";

// One file considered for rotation.
struct LogEntry {
  std::string name;
  std::uint64_t size = 0;
  std::int64_t created = 0;  // birth time, nanoseconds since the epoch
};

struct LogRotationReport {
  std::uint64_t removed_for_age = 0;
  std::uint64_t removed_for_size = 0;
  // Entries that could not be examined or removed, plus 1 for a failure that stopped
  // rotation as a whole.
  std::uint64_t failed = 0;
  std::uint64_t remaining_bytes = 0;  // of the examined files still present

  bool operator==(const LogRotationReport&) const = default;
};

namespace log_rotation {

inline constexpr std::int64_t kAgeLimitSeconds = 1'209'600;
inline constexpr std::uint64_t kSizeLimitBytes = 47'185'920;

// Oldest first; equal times by name, byte by byte. Stable.
void sort_entries(std::vector<LogEntry>& entries);

// Rotates the logs under `boundary`'s root as of `now` (RFC 3339).
LogRotationReport rotate(const CacheDeletionBoundary& boundary, std::string_view now);

}  // namespace log_rotation

}  // namespace tarnwick::capture_store
