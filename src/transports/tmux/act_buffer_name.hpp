#pragma once
// The name of the tmux paste buffer a paste act loads its text into: "tarnwick-", the
// run's process id, start tick and pid namespace, then the act's token as it displays,
// such as tarnwick-4711-8123456-4026531836-port-request-42. Every run numbers its acts
// from 0, and runs on two data folders (or in two containers) may paste on one server (or
// on one SSH host's): the run's own part keeps one run from pasting a buffer another run
// loaded, and tells a later run whether the run that left a buffer still runs. A run whose
// namespace is unknown, and runs before the namespace was named, leave it out
// (tarnwick-4711-8123456-port-request-42). Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/process_start.hpp"

namespace tarnwick::transports::tmux {

// Within the names the paste accepts (is_generated_buffer_name): where the namespace
// would make it longer than those (a token of 19 digits or more), it is left out.
std::string act_buffer_name(const platform::ProcessStart& run, std::uint64_t token);

// The run that named the buffer, when the name is one act_buffer_name makes; none for
// every other name (the user's buffers, other programs', and those of Tarnwick releases
// that did not name their run). A name without the namespace gives none for it.
std::optional<platform::ProcessStart> act_buffer_run(std::string_view name);

}  // namespace tarnwick::transports::tmux
