#pragma once
// How the SSH layer runs its programs. The lanes are handed an SshRunner, so that tests
// can put a fake in its place or point ssh at a configuration file of their own.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/bounded.hpp"

namespace tarnwick::transports::ssh {

inline constexpr std::string_view kSshProgram = "/usr/bin/ssh";
inline constexpr std::string_view kSshKeygenProgram = "/usr/bin/ssh-keygen";

// Runs `program` with `args` and no input under `timeout`; a set `cancel` flag (which
// may be null) ends the run early. Calls come from several threads at once.
using SshRunner =
    std::function<exec::Bounded(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel)>;

// Runs ssh with `args` under `timeout`, without input or cancel flag (master exits).
using MasterExitRunner = std::function<exec::Bounded(const std::vector<std::string>& args,
                                                     std::chrono::nanoseconds timeout)>;

// The real entry points, each one run of the command runner.
exec::Bounded run_ssh(const std::vector<std::string>& args, std::chrono::nanoseconds timeout);
exec::Bounded run_ssh_cancellable(const std::vector<std::string>& args,
                                  std::chrono::nanoseconds timeout,
                                  const std::atomic<bool>& cancel);
exec::Bounded run_scan_cancellable(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::nanoseconds timeout,
                                   const std::atomic<bool>* cancel);

// run_scan_cancellable as an SshRunner; the runner of the check and scan lanes.
SshRunner system_ssh_runner();

}  // namespace tarnwick::transports::ssh
