/*
 * Writes the whole snapshot as one JSON object by asking each nested record for its own JSON. Keys
 * come out in the order they are assigned, so moving a line in to_json changes what pages receive.
 */
#include "core/model/snapshot/app_snapshot.hpp"

#include "support/json.hpp"
#include "support/json_optional.hpp"
#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

// Works for a vector of any type with a to_json method, keeps the order of the records and gives
// [] for an empty vector.
template <typename T>
support::Json list_json(const std::vector<T>& records) {
  support::Json json = support::Json::array();
  for (const T& record : records) json.push_back(record.to_json());
  return json;
}

}  // namespace

support::Json AppSnapshot::to_json() const {
  support::Json json = support::Json::object();
  json["revision"] = revision;
  json["sessions"] = list_json(sessions);
  support::Json alias_list = support::Json::array();
  // AliasEntry has no to_json, so list_json cannot take it; each entry becomes an empty object
  // instead.
  for (std::size_t i = 0; i < aliases.size(); ++i) alias_list.push_back(support::Json::object());
  json["aliases"] = std::move(alias_list);
  json["lastSuccessfulTarget"] = support::optional_record(last_successful_target);
  json["sessionSlots"] = list_json(session_slots);
  json["settings"] = settings.to_json();
  json["permissions"] = core::to_json(permissions);
  json["health"] = list_json(health);
  json["activeDrop"] = support::optional_record(active_drop);
  json["activeBrowse"] = support::optional_record(active_browse);
  // Plain values, not records, so the null for an absent one is chosen here.
  json["lastScanAt"] = last_scan_at ? support::Json(*last_scan_at) : support::Json(nullptr);
  json["scanPeriodMs"] = scan_period_ms ? support::Json(*scan_period_ms) : support::Json(nullptr);
  json["toasts"] = list_json(toasts);
  json["remoteHostChecks"] = list_json(remote_host_checks);
  json["remoteHostScans"] = list_json(remote_host_scans);
  json["remoteHostHealth"] = list_json(remote_host_health);
  return json;
}

std::string AppSnapshot::to_compact_json() const { return support::to_compact_json(to_json()); }

}  // namespace tarnwick::core
