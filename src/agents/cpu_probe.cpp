/*
 * Measures the CPU use of a set of processes between two calls, as a share of the whole machine or
 * a reason for having no figure. begin stores the pids and their summed CPU time in window_;
 * finish takes that window out, reads the same pids again and adds up their usage. The percentage
 * comes from the usage figures alone, while the baseline only helps to tell quiet processes from
 * unreadable ones.
 */
#include "src/agents/cpu_probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;

constexpr auto kShortestWindow = 200ms;
// Processes this old that show no CPU time at all are not believed to be idle: a
// reader that cannot see their time reports them that way too.
constexpr std::uint64_t kImplausibleAfterSeconds = 5;

// Compares before adding, since the unsigned sum would wrap round to a small number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

CpuSample unavailable(CpuUnavailable reason) { return {CpuSample::Unavailable{reason}}; }

}  // namespace

// reader_ is declared before cpu_count_, so it is already filled when the count is read from it.
// The minimum of 1 keeps finish from dividing by zero.
CpuProbe::CpuProbe(std::unique_ptr<platform::ProcessInfo> reader)
    : reader_(std::move(reader)), cpu_count_(std::max<std::size_t>(1, reader_->cpu_count())) {}

void CpuProbe::begin(std::span<const std::uint32_t> pids, support::MonotonicInstant now) {
  CpuWindow window{std::vector<std::uint32_t>(pids.begin(), pids.end()), now, 0};
  reader_->refresh(window.pids);
  for (std::uint32_t pid : window.pids) {
    if (auto process = reader_->process(pid)) {
      window.baseline = saturating_add(window.baseline, process->accumulated_cpu_time);
    }
  }
  window_ = std::move(window);
}

CpuSample CpuProbe::finish(support::MonotonicInstant now) {
  if (!window_) return unavailable(CpuUnavailable::WindowTooShort);
  CpuWindow window = std::move(*window_);
  // A moved-from optional still holds a value, so only the reset closes the window, whichever
  // result follows.
  window_.reset();

  reader_->refresh(window.pids);
  std::size_t known = 0;
  std::uint64_t longest_run = 0;
  double usage = 0;
  std::uint64_t total = 0;
  for (std::uint32_t pid : window.pids) {
    auto process = reader_->process(pid);
    if (!process) continue;
    ++known;
    longest_run = std::max(longest_run, process->run_time);
    usage += process->cpu_usage;
    total = saturating_add(total, process->accumulated_cpu_time);
  }
  const auto elapsed = now > window.started ? now - window.started : 0ns;

  // Tested before the length, so an empty window gives NoProcesses even when it is short.
  if (window.pids.empty()) return unavailable(CpuUnavailable::NoProcesses);
  if (elapsed < kShortestWindow) return unavailable(CpuUnavailable::WindowTooShort);
  if (known < window.pids.size()) return unavailable(CpuUnavailable::ProcessGone);
  if (longest_run >= kImplausibleAfterSeconds && usage == 0 && total <= window.baseline) {
    return unavailable(CpuUnavailable::Implausible);
  }
  const double percent = usage / static_cast<double>(cpu_count_);
  // Negative zero compares equal to zero and passes as 0.
  if (!std::isfinite(percent) || percent < 0) return unavailable(CpuUnavailable::Implausible);
  return {CpuSample::Measured{percent == 0 ? 0.0 : percent}};
}

}  // namespace tarnwick::agents
