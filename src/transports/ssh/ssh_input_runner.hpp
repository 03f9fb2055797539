#pragma once
// The runner of the remote scripts that act on a host: like SshRunner, with bytes for
// ssh's standard input (payloads and image bytes never travel in an argument).

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/bounded.hpp"

namespace tarnwick::transports::ssh {

// Runs /usr/bin/ssh with `args`, feeding `input` to its standard input, under `timeout`;
// a set `cancel` flag (which may be null) ends the run early. Calls come from several
// threads at once.
using SshInputRunner =
    std::function<exec::Bounded(const std::vector<std::string>& args, std::string_view input,
                                std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel)>;

// The real entry point: one run of the command runner.
exec::Bounded run_ssh_with_input(const std::vector<std::string>& args, std::string_view input,
                                 std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel);

}  // namespace tarnwick::transports::ssh
