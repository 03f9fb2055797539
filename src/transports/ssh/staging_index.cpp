/*
 * Keeps the folder record by reading the whole document, changing it in memory and writing it
 * back. The mutex spans that cycle in record and forget, so two threads sharing an index cannot
 * overwrite each other's change. Reading for a sweep copies one host's entries and releases the
 * mutex before sorting. Failures to read or write are logged and not returned, so staging goes on
 * without the record.
 */
#include "src/transports/ssh/staging_index.hpp"

#include <algorithm>
#include <limits>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/versioned_document.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "src/transports/ssh/staging_area.hpp"

namespace tarnwick::transports::ssh {

using persistence::RemoteStagingEntry;
using persistence::RemoteStagingIndex;
using persistence::RemoteStagingIndexFile;

namespace {

// now - then, saturating at the ends of the 64-bit range.
std::int64_t age(std::int64_t now, std::int64_t then) {
  std::int64_t difference = 0;
  // Overflow with a positive then means the true difference lies below the range, otherwise above
  // it: the largest now minus -1 saturates at the maximum.
  if (__builtin_sub_overflow(now, then, &difference)) {
    return then > 0 ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
  return difference;
}

}  // namespace

// Takes no lock itself: the other methods call it with the mutex held, and that mutex cannot be
// locked twice by one thread.
std::optional<RemoteStagingIndex> StagingIndex::load() {
  auto loaded = persistence::read::load<RemoteStagingIndexFile>(*dir_);
  if (!loaded) {
    ssh_log("staging index unavailable");
    return std::nullopt;
  }
  if (loaded->notice) ssh_log("staging index unreadable; starting empty");
  RemoteStagingIndex index = std::move(loaded->document);
  for (auto& [key, entries] : index.hosts) {
    // Dropped names disappear from the file only when a later record or forget saves the document.
    std::erase_if(entries, [](const RemoteStagingEntry& entry) { return !is_dir_name(entry.dir); });
  }
  return index;
}

void StagingIndex::save(const RemoteStagingIndex& index) {
  if (!persistence::atomic_write::save<RemoteStagingIndexFile>(*dir_, index,
                                                               persistence::DirectoryFlush::Skip)) {
    ssh_log("staging index not written");
  }
}

void StagingIndex::record(std::string_view alias, std::string_view dir, std::int64_t staged_at) {
  if (!is_dir_name(dir)) return;
  // Waits before taking the mutex, so a long wait does not block a thread that only reads.
  dir_->wait_until_swept();
  std::lock_guard lock(mutex_);
  auto index = load();
  if (!index) return;
  auto& entries = index->hosts[host_key(alias)];
  entries.push_back({std::string(dir), staged_at});
  // Position decides what is oldest here, not the time: with 257 entries the first one in the list
  // goes.
  if (entries.size() > kMaxEntriesPerHost) {
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(
                                                         entries.size() - kMaxEntriesPerHost));
  }
  save(*index);
}

std::vector<std::string> StagingIndex::expired(std::string_view alias, std::uint32_t retention_days,
                                               std::int64_t now) {
  std::vector<RemoteStagingEntry> entries;
  {
    std::lock_guard lock(mutex_);
    auto index = load();
    if (!index) return {};
    auto host = index->hosts.find(host_key(alias));
    if (host == index->hosts.end()) return {};
    entries = host->second;
  }
  // Sorting comes before the limit, so the oldest folders are named first; equal times keep the
  // order in which they were recorded.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.staged_at < b.staged_at; });
  // Widened before multiplying, so even the largest day count fits. Seven days give 604,800
  // seconds, and an entry of exactly that age is kept.
  const std::int64_t period = static_cast<std::int64_t>(retention_days) * 86'400;
  std::vector<std::string> dirs;
  for (const auto& entry : entries) {
    if (dirs.size() == kMaxSweepFolders) break;
    if (age(now, entry.staged_at) > period) dirs.push_back(entry.dir);
  }
  return dirs;
}

void StagingIndex::forget(std::string_view alias, const std::vector<std::string>& dirs) {
  dir_->wait_until_swept();
  std::lock_guard lock(mutex_);
  auto index = load();
  if (!index) return;
  auto host = index->hosts.find(host_key(alias));
  if (host != index->hosts.end()) {
    std::erase_if(host->second, [&](const RemoteStagingEntry& entry) {
      return std::find(dirs.begin(), dirs.end(), entry.dir) != dirs.end();
    });
    // The iterator is not used after this erase, which would invalidate it.
    if (host->second.empty()) index->hosts.erase(host);
  }
  save(*index);
}

}  // namespace tarnwick::transports::ssh
