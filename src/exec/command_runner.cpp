#include "src/exec/command_runner.hpp"

#include <optional>

#include "src/exec/run.hpp"

namespace tarnwick::exec {

CommandRunner system_command_runner() {
  return [](const std::string& program, const std::vector<std::string>& args,
            std::chrono::nanoseconds timeout) { return run(program, args, std::nullopt, timeout); };
}

}  // namespace tarnwick::exec
