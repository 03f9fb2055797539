/*
 * Adapts the shared command runner to the signatures the SSH lanes use. Each variant passes no
 * standard input; they differ in whether the caller picks the program and whether a cancel flag is
 * watched.
 */
#include "src/transports/ssh/ssh_runner.hpp"

#include "src/exec/run.hpp"

namespace tarnwick::transports::ssh {

exec::Bounded run_ssh(const std::vector<std::string>& args, std::chrono::nanoseconds timeout) {
  return exec::run(kSshProgram, args, std::nullopt, timeout);
}

exec::Bounded run_ssh_cancellable(const std::vector<std::string>& args,
                                  std::chrono::nanoseconds timeout,
                                  const std::atomic<bool>& cancel) {
  // The flag comes in as a reference, so the pointer given to the runner is never null on this
  // path.
  return exec::run(kSshProgram, args, std::nullopt, timeout, &cancel);
}

exec::Bounded run_scan_cancellable(const std::string& program, const std::vector<std::string>& args,
                                   std::chrono::nanoseconds timeout,
                                   const std::atomic<bool>* cancel) {
  return exec::run(program, args, std::nullopt, timeout, cancel);
}

SshRunner system_ssh_runner() { return run_scan_cancellable; }

}  // namespace tarnwick::transports::ssh
