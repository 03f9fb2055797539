/*
 * Converts the staging index between its JSON body and the in-memory map, level by level: index,
 * hosts, list, entry. Reading hands a path string down, extended by host key and list position, so
 * that an error can name its spot, and the first error at any level ends the whole read. Writing
 * gives the object form only, even for data that was read from arrays.
 */
#include "src/persistence/remote_staging_index.hpp"

#include "support/json_read.hpp"

namespace tarnwick::persistence {
namespace {

using support::Json;
using support::JsonResult;

// The order counts as well as the names: in the array form the position picks the field, so ["d",
// 5] gives dir "d" and stagedAt 5.
constexpr std::string_view kEntryFields[] = {"dir", "stagedAt"};
constexpr std::string_view kIndexFields[] = {"hosts"};

JsonResult<std::vector<RemoteStagingEntry>> read_entries(const Json& value,
                                                         const std::string& path) {
  if (!value.is_array()) {
    return support::unexpected(support::invalid_type(value, "a sequence", path));
  }
  std::vector<RemoteStagingEntry> entries;
  for (std::size_t i = 0; i < value.size(); ++i) {
    TW_ASSIGN_OR_RETURN(auto entry,
                        RemoteStagingEntry::from_json(value[i], support::json_path_index(path, i)));
    entries.push_back(std::move(entry));
  }
  return entries;
}

JsonResult<std::map<std::string, std::vector<RemoteStagingEntry>>> read_hosts(
    const Json& value, const std::string& path) {
  // A null is not an object and is refused here, unlike an absent "hosts", which from_json turns
  // into an empty map.
  if (!value.is_object()) return support::unexpected(support::invalid_type(value, "a map", path));
  std::map<std::string, std::vector<RemoteStagingEntry>> hosts;
  for (const auto& [host, entries] : value.items()) {
    TW_ASSIGN_OR_RETURN(hosts[host], read_entries(entries, support::json_path_key(path, host)));
  }
  return hosts;
}

}  // namespace

JsonResult<RemoteStagingEntry> RemoteStagingEntry::from_json(const Json& value,
                                                             const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(value, path,
                                                  {kEntryFields, support::UnknownKeys::Ignore,
                                                   /*by_position=*/true}));
  // staged_at has no initializer of its own, so the braces zero it until the read below fills it.
  RemoteStagingEntry entry{};
  TW_ASSIGN_OR_RETURN(entry.dir, record.required("dir", support::read_string));
  TW_ASSIGN_OR_RETURN(entry.staged_at, record.required("stagedAt", support::read_i64));
  return entry;
}

Json RemoteStagingEntry::to_json() const {
  Json object = Json::object();
  object["dir"] = dir;
  object["stagedAt"] = staged_at;
  return object;
}

JsonResult<RemoteStagingIndex> RemoteStagingIndex::from_json(const Json& body,
                                                             const std::string& path) {
  TW_ASSIGN_OR_RETURN(auto record,
                      support::RecordReader::open(body, path,
                                                  {kIndexFields, support::UnknownKeys::Ignore,
                                                   /*by_position=*/true}));
  RemoteStagingIndex index;
  TW_ASSIGN_OR_RETURN(index.hosts, record.or_default("hosts", read_hosts, decltype(hosts){}));
  return index;
}

Json RemoteStagingIndex::to_json() const {
  Json host_object = Json::object();
  for (const auto& [host, entries] : hosts) {
    // Starting from an explicit array keeps a host without entries in the output, as "h": [].
    Json list = Json::array();
    for (const RemoteStagingEntry& entry : entries) list.push_back(entry.to_json());
    host_object[host] = std::move(list);
  }
  Json object = Json::object();
  object["hosts"] = std::move(host_object);
  return object;
}

}  // namespace tarnwick::persistence
