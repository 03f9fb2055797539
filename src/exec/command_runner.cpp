/*
 * Wraps `run` in a function object that captures nothing, so runners share no state through it;
 * the cancel flag and reader grace are left at their defaults.
 */
#include "src/exec/command_runner.hpp"

#include <optional>

#include "src/exec/run.hpp"

namespace tarnwick::exec {

CommandRunner system_command_runner() {
  return [](const std::string& program, const std::vector<std::string>& args,
            std::optional<std::string_view> input,
            std::chrono::nanoseconds timeout) { return run(program, args, input, timeout); };
}

}  // namespace tarnwick::exec
