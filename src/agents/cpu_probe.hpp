#pragma once
// CPU use of a pane's agent processes over a window of time, or why no figure can be
// trusted. One probe belongs to one observer, with a process-information reader of its
// own; the pass that holds the observer opens at most one window and always closes it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/process_info.hpp"
#include "support/clock.hpp"

namespace tarnwick::agents {

enum class CpuUnavailable : std::uint8_t {
  WindowTooShort = 0,  // no window was open, or it lasted under 200 ms
  ProcessGone = 1,     // a process of the window is no longer known
  NoProcesses = 2,     // the window holds no process
  Implausible = 3,     // old processes at exactly zero, or a figure that is no number
};

struct CpuSample {
  struct Measured {
    double percent;  // of the whole machine: 100 means every CPU fully busy
    bool operator==(const Measured&) const = default;
  };
  struct Unavailable {
    CpuUnavailable reason;
    bool operator==(const Unavailable&) const = default;
  };
  std::variant<Measured, Unavailable> value;

  bool operator==(const CpuSample&) const = default;
};

struct CpuWindow {
  std::vector<std::uint32_t> pids;
  support::MonotonicInstant started;
  std::uint64_t baseline = 0;  // the processes' CPU time at the start, ms, saturating
};

class CpuProbe {
 public:
  // Takes the number of CPUs from the reader, at least 1.
  explicit CpuProbe(std::unique_ptr<platform::ProcessInfo> reader);

  // Opens a window over `pids` at `now`, discarding one still open.
  void begin(std::span<const std::uint32_t> pids, support::MonotonicInstant now);
  // Closes the window at `now` and measures it; WindowTooShort when none was open.
  CpuSample finish(support::MonotonicInstant now);

  std::size_t cpu_count() const { return cpu_count_; }

 private:
  std::unique_ptr<platform::ProcessInfo> reader_;
  std::size_t cpu_count_;
  std::optional<CpuWindow> window_;
};

}  // namespace tarnwick::agents
