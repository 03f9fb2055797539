#pragma once
// Why the staging volume would refuse a write: full, gone, or read-only or refused.
// The statvfs call is a seam, so tests can present a full or read-only volume.
// Stateless; any thread.

#include <sys/statvfs.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "src/capture/write_failure_reason.hpp"

namespace tarnwick::capture::volume {

// Fills the answer and returns 0, or returns -1 with errno set, as statvfs(3) does.
using StatvfsFn = std::function<int(const char*, struct statvfs*)>;

// Under this much free space a volume counts as full.
inline constexpr unsigned long long kLowSpace = 65'536;

std::optional<WriteFailureReason> write_failure_at(const std::filesystem::path& path,
                                                   const StatvfsFn& call = ::statvfs);

}  // namespace tarnwick::capture::volume
