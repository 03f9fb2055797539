#pragma once
// The runner an adapter is given, so that tests can put a fake in its place. It runs a
// program with arguments and a time-out, without input or cancel flag. Calls may come
// from several threads at once.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "src/exec/bounded.hpp"

namespace tarnwick::exec {

using CommandRunner =
    std::function<Bounded(const std::string& program, const std::vector<std::string>& args,
                          std::chrono::nanoseconds timeout)>;

// The real runner: exec::run with no input and no cancel flag.
CommandRunner system_command_runner();

}  // namespace tarnwick::exec
