#pragma once
// Listing one screenshot folder: its renderable entries, never its subfolders' contents.
// Blocking (directory reads, file metadata); any thread.

#include <filesystem>
#include <vector>

#include "src/screenshot_discovery/file_facts.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"

namespace tarnwick::screenshot_discovery {

// A record without a date for each readable entry of `folder` whose name is renderable,
// in listing order; none when the folder cannot be listed.
std::vector<RawRecord> renderable_records(const std::filesystem::path& folder);

// The candidates among them in the recent window, newest first.
std::vector<ScreenshotCandidate> scan_directory(const std::filesystem::path& folder,
                                                support::WallInstant now,
                                                const FileInspector& inspect = read_file_facts);

}  // namespace tarnwick::screenshot_discovery
