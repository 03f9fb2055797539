#pragma once
// Where one permission stands, as the pages see it.

#include <array>
#include <cstddef>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class PermissionState {
  NotDetermined,    // nobody has asked yet, or the last attempt could not complete
  AwaitingConsent,  // the in-app consent prompt is open
  Requesting,       // the user allowed; macOS is being asked or shows its dialog
  Granted,
  UserDeclined,       // the user declined the in-app prompt
  Denied,             // macOS refused
  Revoked,            // macOS used to grant it and no longer does
  TargetUnavailable,  // the terminal application is not running, so macOS cannot answer
};

inline constexpr std::array<std::string_view, 8> kPermissionStateNames = {
    "notDetermined", "awaitingConsent", "requesting", "granted",
    "userDeclined",  "denied",          "revoked",    "targetUnavailable"};

std::string_view json_name(PermissionState state);
support::Json to_json(PermissionState state);

}  // namespace tarnwick::core
