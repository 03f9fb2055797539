#pragma once
// The runner an adapter is given, so that tests can put a fake in its place. It runs a
// program with arguments, optional bytes for its standard input and a time-out, without
// cancel flag. Calls may come from several threads at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/bounded.hpp"

namespace tarnwick::exec {

// `input`: absent, the program reads the null device; present, exactly these bytes.
using CommandRunner =
    std::function<Bounded(const std::string& program, const std::vector<std::string>& args,
                          std::optional<std::string_view> input, std::chrono::nanoseconds timeout)>;

// The real runner: exec::run with no cancel flag.
CommandRunner system_command_runner();

}  // namespace tarnwick::exec
