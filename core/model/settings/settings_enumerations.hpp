#pragma once
// The enumerations of the settings. Each is written as its name and read from its name
// or from the one-member object {"name": null}; names are case-sensitive.

#include <array>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

// How the windows look.
enum class Appearance { Dark, Light, System };
inline constexpr std::array<std::string_view, 3> kAppearanceNames = {"dark", "light", "system"};

// Whether a transport is scanned: "auto" when it is present; "forcedOn" also reports
// when it is absent; "forcedOff" stops scanning it and drops its sessions.
enum class TransportActivation { Auto, ForcedOn, ForcedOff };
inline constexpr std::array<std::string_view, 3> kTransportActivationNames = {"auto", "forcedOn",
                                                                              "forcedOff"};

// Whether the run's diagnostic log is kept.
enum class DiagnosticLogLevel { Off, Standard };
inline constexpr std::array<std::string_view, 2> kDiagnosticLogLevelNames = {"off", "standard"};

std::string_view json_name(Appearance appearance);
std::string_view json_name(TransportActivation activation);
std::string_view json_name(DiagnosticLogLevel level);

support::JsonResult<Appearance> read_appearance(const support::Json& value,
                                                const std::string& path);
support::JsonResult<TransportActivation> read_transport_activation(const support::Json& value,
                                                                   const std::string& path);
support::JsonResult<DiagnosticLogLevel> read_diagnostic_log_level(const support::Json& value,
                                                                  const std::string& path);

}  // namespace tarnwick::core
