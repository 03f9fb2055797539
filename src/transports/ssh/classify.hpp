#pragma once
// Why an ssh run failed, as one of the nine failure classes the user is shown.

#include <optional>
#include <string_view>

#include "core/model/remote_hosts/remote_failure_class.hpp"
#include "src/exec/bounded.hpp"

namespace tarnwick::transports::ssh {

// A run that only reads the configuration ("ssh -G"), or one that connects to the host.
enum class Stage { Config, Connection };

// None when the run exited with code 0.
std::optional<core::RemoteFailureClass> classify(const exec::Bounded& run, Stage stage);

// The class's name in log lines: "SshUnavailable", "ConfigInvalid", and so on.
std::string_view log_name(core::RemoteFailureClass failure);

}  // namespace tarnwick::transports::ssh
