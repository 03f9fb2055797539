#include "src/screenshot_discovery/scan_directory.hpp"

#include "src/screenshot_discovery/renderable.hpp"
#include "src/screenshot_discovery/resolve.hpp"
#include "src/screenshot_discovery/window.hpp"

namespace tarnwick::screenshot_discovery {

std::vector<RawRecord> renderable_records(const std::filesystem::path& folder) {
  std::vector<RawRecord> records;
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder, ec);
  if (ec) return records;
  // A listing that fails part-way keeps what it read; an entry whose metadata cannot be
  // read is left out later, when it is resolved.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    if (ec) break;
    const std::filesystem::path& path = entries->path();
    if (is_renderable(path)) records.push_back(RawRecord{path, std::nullopt});
  }
  return records;
}

std::vector<ScreenshotCandidate> scan_directory(const std::filesystem::path& folder,
                                                support::WallInstant now,
                                                const FileInspector& inspect) {
  std::vector<ScreenshotCandidate> candidates;
  for (const RawRecord& record : renderable_records(folder)) {
    if (auto candidate = resolve(record, inspect)) candidates.push_back(std::move(*candidate));
  }
  return window::within_recent_window(std::move(candidates), now);
}

}  // namespace tarnwick::screenshot_discovery
