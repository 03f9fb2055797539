#pragma once
// Before each pane scan of an alias the connection master is checked against the host
// identity: a master that was not verified against the same identity by the previous
// scan is closed to new sessions, so that the scan runs over a fresh connection.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

// Whether the scan is a verifying scan (the alias has a control socket). Stops the
// master (2 s, result ignored) when there is no identity or it differs from the one the
// master was last verified against; the runs already going through it finish.
bool verify_master(std::string_view alias, const std::optional<std::string>& control_path,
                   const std::optional<std::string>& identity, SshMasters& masters,
                   const SshRunner& run);

// After a scan whose script reached the host: a verifying scan with an identity keeps it
// as the master's verified identity; any other scan forgets the alias's entry.
void record_verification(std::string_view alias, bool verifying,
                         const std::optional<std::string>& identity, SshMasters& masters);

}  // namespace tarnwick::transports::ssh
