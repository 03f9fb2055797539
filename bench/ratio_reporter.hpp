#pragma once
// The console reporter of the benchmarks that set Tarnwick's path against the raw tmux
// commands it stands for: it prints as usual, keeps each benchmark's mean real time per
// iteration, and prints the two times with their ratio.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

namespace tarnwick::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      // A run that stopped with an error has no time worth comparing.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  // The mean real time per iteration of a benchmark registered with UseRealTime, in its
  // unit; 0 when it did not run.
  double real_time(const std::string& benchmark) const {
    const auto found = times_.find(benchmark + "/real_time");
    return found == times_.end() ? 0 : found->second;
  }

  // "<label> 1.23 ms, raw sequence 0.45 ms, ratio <short> / raw: 2.73", once both
  // benchmarks (timed in milliseconds) have run; a baseline other than the raw commands
  // names itself, as in "…, one decode 0.45 ms, ratio preview / decode: 2.73".
  void print_ratio(const std::string& ours, const std::string& label,
                   const std::string& short_label, const std::string& raw,
                   const std::string& raw_label = "raw sequence",
                   const std::string& raw_short = "raw") const {
    const double mine = real_time(ours);
    const double theirs = real_time(raw);
    if (mine <= 0 || theirs <= 0) return;
    fmt::print("{} {:.2f} ms, {} {:.2f} ms, ratio {} / {}: {:.2f}\n", label, mine, raw_label,
               theirs, short_label, raw_short, mine / theirs);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace tarnwick::bench
