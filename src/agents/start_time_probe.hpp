#pragma once
// When the processes of agent panes started, which the agents' own reports are checked
// against. Holds a process-information reader of its own; belongs to one observer.

#include <cstdint>
#include <memory>
#include <span>

#include "platform/process_info.hpp"
#include "src/agents/session_file_index.hpp"

namespace tarnwick::agents {

class StartTimeProbe {
 public:
  explicit StartTimeProbe(std::unique_ptr<platform::ProcessInfo> reader)
      : reader_(std::move(reader)) {}

  // Refreshes exactly `pids` and gives each known one's start in ms since the Unix
  // epoch; a process that is gone, started before 1970 or too late to count in ms is
  // left out.
  ProcessStartTimes collect(std::span<const std::uint32_t> pids);

 private:
  std::unique_ptr<platform::ProcessInfo> reader_;
};

}  // namespace tarnwick::agents
