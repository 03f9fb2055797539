#pragma once
// One snapshot of the process table: every row by pid and every parent's children. Built
// for one observation pass or one remote scan and dropped with it; a plain value.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/agents/process_row.hpp"

namespace tarnwick::agents {

struct ProcessTree {
  std::unordered_map<std::uint32_t, ProcessRow> rows;
  // Parent pid to its children's pids, each list ascending. A process listed as its own
  // parent is in no list.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;

  // Reads the lines of `ps -o pid=,ppid=,pgid=,stat=,tty=,command=`; a line that does not
  // read is skipped, so the tree may be empty. Never fails.
  static ProcessTree parse_ps_output(std::string_view bytes);

  bool operator==(const ProcessTree&) const = default;
};

}  // namespace tarnwick::agents
