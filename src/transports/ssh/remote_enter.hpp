#pragma once
// Enter in a pane on an SSH host: one ssh run of the Enter script. As for a local pane,
// send-keys runs only on the server the pane's probe saw: the host's tmux decides inside
// the same call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"

namespace tarnwick::transports::ssh {

// Blocking; at most 5 s. `server_pid` is the process id of the tmux server the pane's
// probe saw (none: any server). Refuses without contacting the host a pane id of the
// wrong form, an alias that is not a valid host alias, and any Enter once teardown has
// begun.
core::InjectionOutcome send_enter_remote(std::string_view alias, std::string_view pane_id,
                                         std::optional<std::uint32_t> server_pid,
                                         const std::optional<std::string>& cm_dir,
                                         SshMasters& masters, const SshInputRunner& run);

}  // namespace tarnwick::transports::ssh
