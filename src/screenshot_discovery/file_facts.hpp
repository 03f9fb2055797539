#pragma once
// What discovery reads of one file, without following a symbolic link: whether it is a
// regular file, its size and its times. The inspector is a seam because no system call
// sets a birth time, so tests hand in the times they need. Blocking; any thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/clock.hpp"

namespace tarnwick::screenshot_discovery {

struct FileFacts {
  bool regular = false;  // a link to a regular file is not
  std::uint64_t size = 0;
  std::optional<support::WallInstant> born;      // none: not kept, or out of range
  std::optional<support::WallInstant> modified;  // none: out of range
};

// None when the entry cannot be read.
using FileInspector = std::function<std::optional<FileFacts>(const std::filesystem::path&)>;

// statx without following a link, asking for the birth time.
std::optional<FileFacts> read_file_facts(const std::filesystem::path& path);

}  // namespace tarnwick::screenshot_discovery
