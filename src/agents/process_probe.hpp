#pragma once
// One snapshot of the user's processes, the table agent recognition walks. The probe is a
// plain value naming where the lines come from (the process table in the application, a
// test's own lines elsewhere); `run` blocks while it reads, so call it from a blocking
// thread.

#include <optional>
#include <string_view>
#include <variant>

#include "platform/process_listing.hpp"
#include "src/agents/process_tree.hpp"

namespace tarnwick::agents {

// The result of one probe: the table, or why there is none.
struct ProcessTreeOutcome {
  // No line gave a row: the table could not be read, or held nothing readable.
  struct NoParsableRows {
    bool operator==(const NoParsableRows&) const = default;
  };
  std::variant<ProcessTree, NoParsableRows> value;

  const ProcessTree* tree() const { return std::get_if<ProcessTree>(&value); }
  // "NoParsableRows"; none for a tree.
  std::optional<std::string_view> failure_name() const;
};

struct ProcessProbe {
  // The lines `ps -Awwo pid=,ppid=,pgid=,stat=,tty=,command=` prints for the processes of
  // the user running Tarnwick; only those count as the user's agents.
  platform::OwnProcessLines lines = platform::own_process_lines;

  // Reads the lines and parses them into the table.
  ProcessTreeOutcome run() const;
};

}  // namespace tarnwick::agents
