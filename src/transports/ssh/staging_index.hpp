#pragma once
// The local record of the staging folders made on each host and when, kept in
// "remote-staging-index.json", so that a sweep can name the expired ones. Every
// operation loads the file afresh under the index's mutex; no copy is kept in between,
// and the mutex is never held while ssh runs.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/remote_staging_index.hpp"

namespace tarnwick::transports::ssh {

// Entries kept per host; older ones are dropped first.
inline constexpr std::size_t kMaxEntriesPerHost = 256;
// Expired folders named to one sweep.
inline constexpr std::size_t kMaxSweepFolders = 32;

class StagingIndex {
 public:
  explicit StagingIndex(std::shared_ptr<persistence::DomainDir> dir) : dir_(std::move(dir)) {}

  // The document without entries whose folder is not a staging folder name; none when
  // the file exists but cannot be read. An unreadable file is set aside and read as
  // empty.
  std::optional<persistence::RemoteStagingIndex> load();

  // Appends the folder to the alias's host, keeping the newest 256.
  void record(std::string_view alias, std::string_view dir, std::int64_t staged_at);

  // The alias's folders older than the retention period at `now`, oldest first, at most
  // 32.
  std::vector<std::string> expired(std::string_view alias, std::uint32_t retention_days,
                                   std::int64_t now);

  // Removes the named folders from the alias's host, and the host once it lists none.
  void forget(std::string_view alias, const std::vector<std::string>& dirs);

 private:
  void save(const persistence::RemoteStagingIndex& index);

  std::shared_ptr<persistence::DomainDir> dir_;
  std::mutex mutex_;
};

}  // namespace tarnwick::transports::ssh
