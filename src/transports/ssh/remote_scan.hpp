#pragma once
// The pane scan of one SSH host: resolve the alias, verify or renew its connection
// master, run the fixed scan script there and read the panes it lists.

#include <optional>
#include <string>
#include <string_view>

#include "core/model/remote_hosts/remote_host_rows.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

// Lists every pane of the host's tmux server (rows as the local pane listing writes
// them), a separator line, what the server prints for the format of its one argument (the
// guard's check), another separator line and the process table. Exit 3: no tmux; exit
// 4: no pane list.
const std::string& scan_script();

// The outcome of the host. An alias that is not a valid host alias fails with
// ConfigInvalid before any run. Blocking.
core::RemoteScanOutcome scan(std::string_view alias, const std::optional<std::string>& cm_dir,
                             SshMasters& masters, const SshRunner& run);

// "scan {alias}: {word}": "scanned", "noTmux", "paneListUnreadable" or the class's log
// name.
std::string scan_log_line(std::string_view alias, const core::RemoteScanOutcome& outcome);

}  // namespace tarnwick::transports::ssh
