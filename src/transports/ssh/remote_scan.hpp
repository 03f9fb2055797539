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
inline constexpr std::string_view kScanScript =
    "command -v tmux >/dev/null 2>&1 || exit 3; R=$(printf \"\\036\"); U=$(printf \"\\037\"); "
    "tmux -u list-panes -a -F "
    "\"$R#{pane_id}$U#{pane_pid}$U#{pane_tty}$U#{pane_current_command}$U#{pane_current_path}"
    "$U#{session_id}$U#{session_name}$U#{window_id}$U#{window_name}$U#{pane_dead}$U#{pid}"
    "$U#{start_time}$U#{version}\" 2>/dev/null || exit 4; printf \"\\035\\n\"; "
    "tmux -u display-message -p \"$1\" 2>/dev/null; printf \"\\035\\n\"; "
    "ps -A -ww -o pid=,ppid=,pgid=,stat=,tty=,command= 2>/dev/null; exit 0";

// The outcome of the host. An alias that is not a valid host alias fails with
// ConfigInvalid before any run. Blocking.
core::RemoteScanOutcome scan(std::string_view alias, const std::optional<std::string>& cm_dir,
                             SshMasters& masters, const SshRunner& run);

// "scan {alias}: {word}": "scanned", "noTmux", "paneListUnreadable" or the class's log
// name.
std::string scan_log_line(std::string_view alias, const core::RemoteScanOutcome& outcome);

}  // namespace tarnwick::transports::ssh
