#pragma once
// The user's decision on usage data (the settings key "telemetryConsent"). Only
// `Granted` lets usage events be queued and sent.

#include <array>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class TelemetryConsent { Undecided, Declined, Granted };

inline constexpr std::array<std::string_view, 3> kTelemetryConsentNames = {"undecided", "declined",
                                                                           "granted"};

std::string_view json_name(TelemetryConsent consent);
support::Json to_json(TelemetryConsent consent);
// Strict: only one of the three names as a JSON string; any other text or type fails.
support::JsonResult<TelemetryConsent> read_telemetry_consent(const support::Json& value,
                                                             const std::string& path);

}  // namespace tarnwick::core
