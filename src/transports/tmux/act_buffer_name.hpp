#pragma once
// The name of the tmux paste buffer a paste act loads its text into: "tarnwick-", the
// run's process id and start tick, then the act's token as it displays, such as
// tarnwick-4711-8123456-port-request-42. Every run numbers its acts from 0, and runs on
// two data folders may paste on one server (or on one SSH host's): the run's own part
// keeps one run from pasting a buffer another run loaded, and tells a later run whether
// the run that left a buffer still runs. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_start.hpp"

namespace tarnwick::transports::tmux {

// With the kernel's largest pid (4,194,304) and the largest start and token the name is
// 71 bytes, within the names the paste accepts (is_generated_buffer_name).
std::string act_buffer_name(const platform::ProcessStart& run, std::uint64_t token);

// The run that named the buffer, when the name is one act_buffer_name makes; none for
// every other name (the user's buffers, other programs', and those of Tarnwick releases
// that did not name their run).
std::optional<platform::ProcessStart> act_buffer_run(std::string_view name);

}  // namespace tarnwick::transports::tmux
