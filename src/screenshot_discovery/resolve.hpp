#pragma once
// From query results to candidates: old results are dropped by their query date before
// any file is read, and each remaining result must name a regular file (a symbolic link
// never qualifies) with a usable time. Blocking (file metadata); any thread.

#include <optional>
#include <vector>

#include "src/screenshot_discovery/file_facts.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"

namespace tarnwick::screenshot_discovery {

// The candidate `record` names, or none when the file does not qualify. Its time is the
// record's date, else the file's birth time, else its modification time.
std::optional<ScreenshotCandidate> resolve(const RawRecord& record,
                                           const FileInspector& inspect = read_file_facts);

// The records dated before the recent window are dropped unread (one exactly at its start
// stays, as does one without a date); the rest are resolved in order.
std::vector<ScreenshotCandidate> candidates_from(const std::vector<RawRecord>& records,
                                                 support::WallInstant now,
                                                 const FileInspector& inspect = read_file_facts);

}  // namespace tarnwick::screenshot_discovery
