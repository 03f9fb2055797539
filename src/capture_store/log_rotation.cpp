#include "src/capture_store/log_rotation.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "src/capture_store/entry_status.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"

namespace tarnwick::capture_store::log_rotation {

namespace {

constexpr std::uint64_t kAgeLimitNanos = std::uint64_t{kAgeLimitSeconds} * 1'000'000'000;

bool older_than_limit(std::int64_t created, std::int64_t now) {
  if (now <= created) return false;
  // Both fit 64 signed bits, so their positive difference fits 64 unsigned bits.
  return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(created) > kAgeLimitNanos;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The folder's lone regular files; everything else that is listed is a failure.
struct Listing {
  std::vector<LogEntry> entries;
  std::uint64_t failed = 0;
};

Listing list_logs(DIR* folder) {
  Listing listing;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      // An entry that cannot be read ends the listing; what was read still rotates.
      if (errno != 0) ++listing.failed;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!support::is_valid_utf8(name)) {
      ++listing.failed;
      continue;
    }
    auto status = read_entry_status(::dirfd(folder), entry->d_name);
    if (!status || !status->regular_single) {
      ++listing.failed;
      continue;
    }
    listing.entries.push_back({std::string(name), status->size, status->born});
  }
  return listing;
}

}  // namespace

void sort_entries(std::vector<LogEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) {
    if (a.created != b.created) return a.created < b.created;
    // Byte order: std::string compares as unsigned bytes, a prefix first.
    return a.name < b.name;
  });
}

LogRotationReport rotate(const CacheDeletionBoundary& boundary, std::string_view now) {
  LogRotationReport report;
  auto now_ns = support::parse_rfc3339(now);
  if (!now_ns) {
    report.failed = 1;
    return report;
  }
  // Opening without following a link answers the folder's status: missing, a link or
  // not a folder.
  const std::filesystem::path folder_path = boundary.root() / kDiagnosticLogsSubtree;
  const int fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    report.failed = errno == ENOENT ? 0 : 1;
    return report;
  }
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    report.failed = 1;
    return report;
  }
  Listing listing = list_logs(folder);
  ::closedir(folder);
  report.failed = listing.failed;
  std::vector<LogEntry>& entries = listing.entries;
  sort_entries(entries);

  std::vector<bool> attempted(entries.size(), false);
  std::vector<bool> removed(entries.size(), false);
  auto remove = [&](std::size_t index) {
    attempted[index] = true;
    if (!boundary.delete_regular_file(kDiagnosticLogsSubtree, entries[index].name)) {
      ++report.failed;
      return false;
    }
    removed[index] = true;
    return true;
  };

  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (older_than_limit(entries[i].created, *now_ns) && remove(i)) ++report.removed_for_age;
  }

  // A file whose removal failed is still there, so its size still counts.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!removed[i]) total = saturating_add(total, entries[i].size);
  }
  for (std::size_t i = 0; i < entries.size() && total > kSizeLimitBytes; ++i) {
    if (attempted[i]) continue;
    if (remove(i)) {
      total -= std::min(total, entries[i].size);
      ++report.removed_for_size;
    }
  }
  report.remaining_bytes = total;
  return report;
}

}  // namespace tarnwick::capture_store::log_rotation
