/*
 * Turns the settings' enumerations into their JSON names and back, with both directions going
 * through the same name array, so a written name is one the reader knows.
 */
#include "core/model/settings/settings_enumerations.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {

// The enumerator's value is the index, unchecked: Appearance::Light is 1 and gives "light". The
// array must therefore follow the declaration order, and a new enumerator needs its name at the
// same position.
std::string_view json_name(Appearance appearance) {
  return kAppearanceNames[static_cast<std::size_t>(appearance)];
}

std::string_view json_name(TransportActivation activation) {
  return kTransportActivationNames[static_cast<std::size_t>(activation)];
}

std::string_view json_name(DiagnosticLogLevel level) {
  return kDiagnosticLogLevelNames[static_cast<std::size_t>(level)];
}

support::JsonResult<Appearance> read_appearance(const support::Json& value,
                                                const std::string& path) {
  return support::read_enum_as<Appearance>(value, path, kAppearanceNames);
}

support::JsonResult<TransportActivation> read_transport_activation(const support::Json& value,
                                                                   const std::string& path) {
  return support::read_enum_as<TransportActivation>(value, path, kTransportActivationNames);
}

support::JsonResult<DiagnosticLogLevel> read_diagnostic_log_level(const support::Json& value,
                                                                  const std::string& path) {
  return support::read_enum_as<DiagnosticLogLevel>(value, path, kDiagnosticLogLevelNames);
}

}  // namespace tarnwick::core
