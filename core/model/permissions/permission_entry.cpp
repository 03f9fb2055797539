/*
 * Builds a requirement's first entry from the facts table, tells whether an entry calls for the
 * user, and writes it as JSON. Building copies the facts' string views into strings, so each entry
 * owns its texts. Serialising writes whatever state, reason and prompt the entry holds at that
 * moment.
 */
#include "core/model/permissions/permission_entry.hpp"

#include "support/json.hpp"

namespace tarnwick::core {

PermissionPromptId permission_prompt_id(std::uint64_t number) {
  return "permission-prompt-" + std::to_string(number);
}

bool PermissionEntry::needs_attention() const {
  // An open prompt counts in any state, but a reason does not count under TargetUnavailable.
  // Denied with a reason gives true; TargetUnavailable with a reason gives false unless a prompt
  // is open as well.
  return prompt.has_value() || (state != PermissionState::TargetUnavailable && reason.has_value());
}

PermissionEntry PermissionEntry::initial(PermissionRequirement requirement) {
  const PermissionRequirementFacts& facts = facts_of(requirement);
  return PermissionEntry{
      .requirement = requirement,
      .service = facts.service,
      .state = PermissionState::NotDetermined,
      .purpose = std::string(facts.purpose),
      .target_app = std::string(facts.target_app),
      .denial_result = std::string(facts.denial_result),
      .reason = std::nullopt,
      .system_settings_path = std::string(facts.system_settings_path),
      .prompt = std::nullopt,
      .observed_sequence = 0,
  };
}

support::Json to_json(const PermissionEntry& entry) {
  support::Json json = support::Json::object();
  json["requirement"] = to_json(entry.requirement);
  json["service"] = to_json(entry.service);
  json["state"] = to_json(entry.state);
  json["purpose"] = entry.purpose;
  json["targetApp"] = entry.target_app;
  json["denialResult"] = entry.denial_result;
  json["reason"] = entry.reason ? support::Json(*entry.reason) : support::Json(nullptr);
  json["systemSettingsPath"] = entry.system_settings_path;
  if (entry.prompt) {
    support::Json prompt = support::Json::object();
    prompt["id"] = entry.prompt->id;
    json["prompt"] = std::move(prompt);
  } else {
    json["prompt"] = nullptr;
  }
  return json;
}

}  // namespace tarnwick::core
