#pragma once
// Paste into a pane on an SSH host: one ssh run of the paste script, which loads the
// payload from standard input into a named tmux buffer, pastes it, deletes the buffer
// and captures the pane before the paste and five times after it. The captures decide
// whether the text arrived, as for a local pane. As for a local pane, the load, the
// paste and the deletion run only on the server the pane's probe saw, and the paste only
// while the pane's program is alive: the host's tmux decides inside the same call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"

namespace tarnwick::transports::ssh {

// Blocking; at most 5 s. `server_pid` is the process id of the tmux server the pane's
// probe saw (none: any server). Refuses without contacting the host an empty payload, a
// pane id or buffer name of the wrong form, an alias that is not a valid host alias, and
// any paste once teardown has begun.
core::InjectionOutcome paste_remote(std::string_view alias, std::string_view pane_id,
                                    std::optional<std::uint32_t> server_pid,
                                    std::string_view buffer_name, const std::string& payload,
                                    const std::optional<std::string>& cm_dir, SshMasters& masters,
                                    const SshInputRunner& run);

}  // namespace tarnwick::transports::ssh
