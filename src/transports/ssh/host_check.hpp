#pragma once
// The check of one SSH host: resolve the alias's configuration, connect through the
// alias's connection master and run "true" there.

#include <optional>
#include <string>
#include <string_view>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

// Connected with the resolved host name, user and port, or failed with a class. An alias
// that is not a valid host alias fails with ConfigInvalid before any run. Blocking.
core::RemoteCheckOutcome check(std::string_view alias, const std::optional<std::string>& cm_dir,
                               SshMasters& masters, const SshRunner& run);

// "check {alias}: connected", or the class's log name in place of "connected".
std::string check_log_line(std::string_view alias, const core::RemoteCheckOutcome& outcome);

}  // namespace tarnwick::transports::ssh
