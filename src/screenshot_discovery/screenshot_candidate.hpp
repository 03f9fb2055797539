#pragma once
// The values screenshot discovery deals in: a file that may be dropped, and one result of
// the screenshot query before its file is looked at. Paths are raw bytes and need not be
// valid UTF-8. Plain values; any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "support/clock.hpp"

namespace tarnwick::screenshot_discovery {

struct ScreenshotCandidate {
  std::filesystem::path path;
  std::uint64_t byte_size = 0;  // as read when the candidate was made
  // The query's creation date when it gave one, else the file's birth time, else its
  // modification time; UTC.
  support::WallInstant created;

  bool operator==(const ScreenshotCandidate&) const = default;
};

struct RawRecord {
  std::filesystem::path path;
  std::optional<support::WallInstant> created;  // none: no date, or one that did not parse

  bool operator==(const RawRecord&) const = default;
};

}  // namespace tarnwick::screenshot_discovery
