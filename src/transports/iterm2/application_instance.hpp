#pragma once
// Which running iTerm2 a session belongs to, from the process table: the first iTerm2
// process found walking up from the pane's process (at most 64 steps), else the user's own
// iTerm2 with the smallest pid. Helper processes (an executable path holding "Helper") never
// count. The instance is that process's pid and start time.
//
// Threading: blocking (one fresh snapshot of every process); the reader belongs to the
// caller.

#include <cstdint>
#include <optional>

#include "core/model/sessions/server_instance_id.hpp"
#include "platform/process_info.hpp"

namespace tarnwick::transports::iterm2 {

bool is_iterm2_process(const platform::ProcessRecord& process);

std::optional<core::ServerInstanceId> find_application_instance(
    std::optional<std::uint32_t> pane_pid, platform::ProcessInfo& processes);

}  // namespace tarnwick::transports::iterm2
