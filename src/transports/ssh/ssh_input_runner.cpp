/*
 * Fixes the program to the absolute ssh path and passes arguments, input, timeout and cancel flag
 * on to the shared command runner, returning its result unchanged.
 */
#include "src/transports/ssh/ssh_input_runner.hpp"

#include "src/exec/run.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

exec::Bounded run_ssh_with_input(const std::vector<std::string>& args, std::string_view input,
                                 std::chrono::nanoseconds timeout,
                                 const std::atomic<bool>* cancel) {
  return exec::run(kSshProgram, args, input, timeout, cancel);
}

}  // namespace tarnwick::transports::ssh
