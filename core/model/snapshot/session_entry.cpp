/*
 * Writes one session row as a JSON object, with enumerations and nested records going through
 * their own to_json functions.
 */
#include "core/model/snapshot/session_entry.hpp"

#include "support/json.hpp"

namespace tarnwick::core {

support::Json SessionEntry::to_json() const {
  support::Json json = support::Json::object();
  json["key"] = key.to_json();
  json["title"] = title;
  json["windowName"] = window_name;
  json["container"] = container;
  json["currentCommand"] = current_command;
  json["cwd"] = cwd;
  json["paneDead"] = pane_dead;
  json["agent"] = core::to_json(agent);
  json["agentSource"] = core::to_json(agent_source);
  json["detectedAgent"] = core::to_json(detected_agent);
  json["agentMismatch"] = agent_mismatch;
  json["status"] = core::to_json(status);
  json["attachability"] = core::to_json(attachability);
  // The key is written even without a reason, so a reader sees null rather than a missing key.
  json["unavailableReason"] =
      unavailable_reason ? support::Json(*unavailable_reason) : support::Json(nullptr);
  json["locality"] = core::to_json(locality);
  json["lastSeenAt"] = last_seen_at;
  // Starting from an explicit array makes a row with no auxiliary transports come out as an empty
  // array, not null.
  support::Json transports = support::Json::array();
  for (Transport transport : auxiliary_transports) transports.push_back(core::to_json(transport));
  json["auxiliaryTransports"] = std::move(transports);
  json["remoteHost"] = remote_host ? remote_host->to_json() : support::Json(nullptr);
  return json;
}

}  // namespace tarnwick::core
