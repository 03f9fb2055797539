/*
 * Writes a health entry as a JSON object in which absent optional values appear as null, so its
 * keys are the same for every entry.
 */
#include "core/model/health_entry.hpp"

namespace tarnwick::core {
namespace {

support::Json optional_text(const std::optional<std::string>& text) {
  return text ? support::Json(*text) : support::Json(nullptr);
}

}  // namespace

// The enumerator's number is the index, so kHealthKindNames must keep the enum's order.
std::string_view json_name(HealthKind kind) {
  return kHealthKindNames[static_cast<std::size_t>(kind)];
}

support::Json to_json(HealthKind kind) { return std::string(json_name(kind)); }

support::Json HealthEntry::to_json() const {
  support::Json json = support::Json::object();
  json["id"] = id;
  // The qualifier is needed: inside this member, a plain to_json would find only the member
  // itself.
  json["kind"] = core::to_json(kind);
  json["message"] = message;
  json["userAction"] = user_action;
  json["fileName"] = optional_text(file_name);
  json["backupPath"] = optional_text(backup_path);
  json["transport"] = transport ? core::to_json(*transport) : support::Json(nullptr);
  json["lastSuccessAt"] = optional_text(last_success_at);
  return json;
}

}  // namespace tarnwick::core
