/*
 * Brings a version-0 history to the version-1 shape in memory, record by record. migrate_history
 * is the way in: it converts version 0 and leaves other versions to migrate_current_only. Values
 * of an unexpected shape raise no error here; they are passed along or, for the result, become
 * "unknown".
 */
#include "src/persistence/history_migration.hpp"

#include "src/persistence/domain_file.hpp"
#include "support/json.hpp"

namespace tarnwick::persistence {
namespace {

using support::Json;

// The view points at a literal, so it outlives the record. A missing, non-text or unlisted result
// gives "unknown".
std::string_view v1_result(const Json& record) {
  auto it = record.find("result");
  if (it == record.end() || !it->is_string()) return "unknown";
  const auto& text = it->get_ref<const std::string&>();
  if (text == "success" || text == "done") return "done";
  if (text == "failed") return "failed";
  if (text == "cancelled") return "cancelled";
  return "unknown";
}

Json convert_record(const Json& old) {
  Json record = Json::object();
  record["dropId"] = nullptr;
  record["captureIds"] = Json::array();
  record["target"] = nullptr;
  record["action"] = nullptr;
  record["attempts"] = Json::array();

  if (auto path = old.find("capturePath"); path != old.end() && !path->is_null()) {
    if (!path->is_string()) {
      record["legacyCaptureNames"] = *path;
    } else if (auto name = support::path_file_name(path->get_ref<const std::string&>())) {
      record["legacyCaptureNames"] = Json::array({std::string(*name)});
    }
  }
  if (auto alias = old.find("alias"); alias != old.end() && !alias->is_null()) {
    if (alias->is_string()) {
      record["legacyTarget"] = Json::object({{"displayText", *alias}});
    } else {
      record["legacyTarget"] = *alias;
    }
  }
  // Old keys not read in this function are dropped from the new record.
  if (auto time = old.find("time"); time != old.end()) record["at"] = *time;
  record["result"] = v1_result(old);
  return record;
}

}  // namespace

Json history_v0_to_v1(Json value) {
  if (!value.is_object()) return value;
  auto records = value.find("records");
  if (records == value.end() || !records->is_array()) return value;
  for (Json& element : *records) {
    // The new record is complete before it replaces the old one. Elements that are not objects
    // stay in place, so count and order hold.
    if (element.is_object()) element = convert_record(element);
  }
  return value;
}

support::Result<Json, StorageError> migrate_history(std::uint32_t found, Json value) {
  if (found == 0) return history_v0_to_v1(std::move(value));
  return migrate_current_only(kHistoryFileName, found, std::move(value));
}

}  // namespace tarnwick::persistence
