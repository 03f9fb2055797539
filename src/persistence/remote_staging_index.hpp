#pragma once
// "remote-staging-index.json": per SSH host, the staging folders created on it and when,
// so that a later sweep can remove old ones. The SSH layer decides what goes in; this is
// the stored form.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/domain_file.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::persistence {

struct RemoteStagingEntry {
  std::string dir;         // the folder's name on the remote host
  std::int64_t staged_at;  // whole seconds

  // {"dir", "stagedAt"} (other keys ignored) or the array [dir, stagedAt].
  static support::JsonResult<RemoteStagingEntry> from_json(const support::Json& value,
                                                           const std::string& path);
  support::Json to_json() const;

  bool operator==(const RemoteStagingEntry&) const = default;
};

struct RemoteStagingIndex {
  // Host key to its staging folders; hosts in ascending key order, each list as stored.
  std::map<std::string, std::vector<RemoteStagingEntry>> hosts;

  // The body without "schemaVersion": an object whose optional "hosts" maps host keys to
  // arrays of entries (other keys ignored), or the array [hosts].
  static support::JsonResult<RemoteStagingIndex> from_json(const support::Json& body,
                                                           const std::string& path = "$");
  // {"hosts": {...}}.
  support::Json to_json() const;

  bool operator==(const RemoteStagingIndex&) const = default;
};

struct RemoteStagingIndexFile {
  using Document = RemoteStagingIndex;
  static constexpr std::string_view kFileName = "remote-staging-index.json";

  static RemoteStagingIndex default_document() { return {}; }
  static support::Result<support::Json, StorageError> migrate(std::uint32_t found,
                                                              support::Json value) {
    return migrate_current_only(kFileName, found, std::move(value));
  }
  static support::JsonResult<RemoteStagingIndex> read_body(const support::Json& body) {
    return RemoteStagingIndex::from_json(body);
  }
  static support::Json write_body(const RemoteStagingIndex& index) { return index.to_json(); }
};

}  // namespace tarnwick::persistence
