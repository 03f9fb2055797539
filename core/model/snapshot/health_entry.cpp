/*
 * Writes a health entry as JSON, giving its kind as a name looked up by enum position.
 */
#include "core/model/snapshot/health_entry.hpp"

#include "support/json.hpp"
#include "support/json_optional.hpp"

namespace tarnwick::core {

std::string_view json_name(HealthKind kind) {
  return kHealthKindNames[static_cast<std::size_t>(kind)];
}

support::Json to_json(HealthKind kind) { return std::string(json_name(kind)); }

support::Json HealthEntry::to_json() const {
  support::Json json = support::Json::object();
  json["id"] = id;
  // The qualifier is needed: inside this member, a plain to_json would find HealthEntry::to_json,
  // which takes no argument, and hide the free functions.
  json["kind"] = core::to_json(kind);
  json["message"] = message;
  json["userAction"] = user_action;
  json["fileName"] = support::optional_text(file_name);
  json["backupPath"] = support::optional_text(backup_path);
  json["transport"] = transport ? core::to_json(*transport) : support::Json(nullptr);
  json["lastSuccessAt"] = support::optional_text(last_success_at);
  return json;
}

}  // namespace tarnwick::core
