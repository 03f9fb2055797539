/*
 * Converts the consent to and from its JSON name. Both directions use the same name table, so a
 * written value reads back as itself.
 */
#include "core/model/telemetry/telemetry_consent.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {

std::string_view json_name(TelemetryConsent consent) {
  return kTelemetryConsentNames[static_cast<std::size_t>(consent)];
}

support::Json to_json(TelemetryConsent consent) { return std::string(json_name(consent)); }

support::JsonResult<TelemetryConsent> read_telemetry_consent(const support::Json& value,
                                                             const std::string& path) {
  // Unlike the other enumerations of the settings, the {"name": null} form is refused.
  if (!value.is_string())
    return support::unexpected(support::invalid_type(value, "a string", path));
  // A failed lookup returns its error from here. On success the index is the enum value: "granted"
  // is at position 2, which is Granted.
  TW_ASSIGN_OR_RETURN(std::size_t index, support::read_enum(value, path, kTelemetryConsentNames));
  return static_cast<TelemetryConsent>(index);
}

}  // namespace tarnwick::core
