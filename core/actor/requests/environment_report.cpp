/*
 * Turns the latest scan records and the permission facts into one standing per transport, and
 * writes these as JSON for the pages. The projection walks the transports in enum order, copies a
 * record where there is one and then reduces the permissions a transport needs to the most severe
 * one. The report nests the JSON of each standing in its own, and its body is that JSON as text.
 * Much rests on enum order: it selects the JSON names and decides which permission is worse.
 */
#include "core/actor/requests/environment_report.hpp"

#include <algorithm>

#include "support/json.hpp"

namespace tarnwick::core {
namespace {

// Indexed by the value of LanePermission, so the order must follow the enum. A new enumerator
// needs a name here, or the lookup reads past the end; the same holds for the two tables below.
constexpr std::array<std::string_view, 4> kLanePermissionNames = {
    "notRequired", "granted", "needsPermission", "targetNotRunning"};
constexpr std::array<std::string_view, 7> kStandingCauseNames = {"executableMissing",
                                                                 "adapterUnresponsive",
                                                                 "observationUnavailable",
                                                                 "ghosttyTargetMissing",
                                                                 "ghosttyPermissionDenied",
                                                                 "ghosttyUnsupportedApi",
                                                                 "ghosttyObservationUnavailable"};
constexpr std::array<std::string_view, 4> kScanStateNames = {"notYet", "complete", "degraded",
                                                             "unavailable"};

LanePermission lane_permission(PermissionState state) {
  switch (state) {
    case PermissionState::Granted:
      return LanePermission::Granted;
    case PermissionState::TargetUnavailable:
      return LanePermission::TargetNotRunning;
    // Whatever is neither granted nor a missing target counts as needing permission, for example
    // NotDetermined, Denied and Revoked.
    default:
      return LanePermission::NeedsPermission;
  }
}

std::vector<PermissionRequirement> lane_requirements(Transport transport) {
  switch (transport) {
    case Transport::Iterm2:
      return {PermissionRequirement::Iterm2Automation};
    case Transport::AppleTerminal:
      return {PermissionRequirement::TerminalAutomation};
    case Transport::Ghostty:
      return {PermissionRequirement::GhosttyAutomation, PermissionRequirement::GhosttyAccessibility,
              PermissionRequirement::GhosttyPostEvent};
    // An empty list means that the transport needs no permission, and project then leaves it at
    // NotRequired.
    default:
      return {};
  }
}

}  // namespace

support::Json to_json(const ScanStanding& standing) {
  support::Json json = support::Json::object();
  json["state"] = kScanStateNames[static_cast<std::size_t>(standing.state)];
  // The cause is written only for an unavailable transport. A cause set on another state is left
  // out of the JSON.
  if (standing.state == ScanStanding::State::Unavailable && standing.cause) {
    json["cause"] = kStandingCauseNames[static_cast<std::size_t>(*standing.cause)];
  }
  return json;
}

support::Json TransportStanding::to_json() const {
  support::Json json = support::Json::object();
  json["transport"] = json_name(transport);
  // The qualification is needed because the member to_json hides the free function of the same
  // name.
  json["scan"] = core::to_json(scan);
  json["permission"] = kLanePermissionNames[static_cast<std::size_t>(permission)];
  json["settledSeq"] = settled_seq;
  return json;
}

support::Json EnvironmentReport::to_json() const {
  support::Json json = support::Json::object();
  json["reportPending"] = report_pending;
  json["firstDropPending"] = first_drop_pending;
  json["consentPending"] = consent_pending;
  // Set before the loop so that a report without transports still has an array here.
  json["transports"] = support::Json::array();
  for (const auto& standing : transports) json["transports"].push_back(standing.to_json());
  return json;
}

std::string EnvironmentReport::body() const { return to_json().dump(); }

namespace environment {

std::vector<TransportStanding> project(
    const std::array<std::optional<ScanRecord>, kTransportCount>& records,
    const PermissionFacts& permissions) {
  std::vector<TransportStanding> standings;
  for (std::size_t i = 0; i < kTransportCount; ++i) {
    TransportStanding standing;
    standing.transport = static_cast<Transport>(i);
    // Without a record the defaults stay: sequence 0 and the standing of a transport not scanned
    // yet.
    if (records[i]) {
      standing.settled_seq = records[i]->settled_seq;
      standing.scan = records[i]->standing;
    }
    const auto requirements = lane_requirements(standing.transport);
    if (!requirements.empty()) {
      // Starts at the mildest value for a transport that needs permissions, so that the loop can
      // only raise it. For Ghostty, Granted, NeedsPermission and TargetNotRunning are 1, 2 and 3,
      // and the result is 3.
      standing.permission = LanePermission::Granted;
      for (const auto requirement : requirements) {
        standing.permission =
            std::max(standing.permission, lane_permission(permissions.state(requirement)));
      }
    }
    standings.push_back(standing);
  }
  return standings;
}

}  // namespace environment
}  // namespace tarnwick::core
