/*
 * Turns query records into candidates, reading a file only when the record's own date does not
 * already rule it out. A record that fails to resolve is left out and the rest go on.
 */
#include "src/screenshot_discovery/resolve.hpp"

#include "src/screenshot_discovery/window.hpp"

namespace tarnwick::screenshot_discovery {

std::optional<ScreenshotCandidate> resolve(const RawRecord& record, const FileInspector& inspect) {
  const std::optional<FileFacts> facts = inspect(record.path);
  if (!facts || !facts->regular) return std::nullopt;
  std::optional<support::WallInstant> created = record.created;
  // The file's times are used only when the record has no date; the result may still be none.
  if (!created) created = facts->born ? facts->born : facts->modified;
  if (!created) return std::nullopt;
  return ScreenshotCandidate{record.path, facts->size, *created};
}

std::vector<ScreenshotCandidate> candidates_from(const std::vector<RawRecord>& records,
                                                 support::WallInstant now,
                                                 const FileInspector& inspect) {
  const support::WallInstant cutoff = window::cutoff(now);
  std::vector<ScreenshotCandidate> candidates;
  for (const RawRecord& record : records) {
    // A time taken from the file is not compared with the cutoff here; callers do that with
    // within_recent_window.
    if (record.created && *record.created < cutoff) continue;
    if (auto candidate = resolve(record, inspect)) candidates.push_back(std::move(*candidate));
  }
  return candidates;
}

}  // namespace tarnwick::screenshot_discovery
