#pragma once
// The resolved SSH configuration of an alias, as "ssh -G" prints it.

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/remote_hosts/remote_failure_class.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::ssh {

// Wanted keys (lower case) to their values; a key without a line is absent.
using ConfigValues = std::map<std::string, std::string, std::less<>>;

// Reads the wanted keys from "ssh -G" output: the first 64 KiB, one "key value" per
// line, keys compared without ASCII case, the first line of a key wins.
ConfigValues read_config_values(std::string_view output,
                                const std::vector<std::string_view>& wanted);

// Runs "ssh -G" for the alias (10 s) and reads the wanted keys; a failed run gives its
// class: SshUnavailable, TimedOut or ConfigInvalid.
support::Result<ConfigValues, core::RemoteFailureClass> resolve_config(
    const SshRunner& run, const std::optional<std::string>& control_path, std::string_view alias,
    const std::vector<std::string_view>& wanted, const std::atomic<bool>* cancel);

}  // namespace tarnwick::transports::ssh
