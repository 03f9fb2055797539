// The diagnostic log's cost. Redaction of typical 120-byte lines with paths beside
// copying the same lines; and standard-error throughput with the log installed beside
// the same bytes written into a plain pipe that a bare reader drains, so it shows
// whether the log ever slows the writers of standard error. Standard error is pointed
// at /dev/null first: the log echoes there, the bare reader echoes nowhere. Past its
// first 5 MiB the log only echoes, as in a long run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/diagnostic_log/diagnostic_log.hpp"
#include "src/diagnostic_log/line_redaction.hpp"
#include "support/write_all.hpp"

namespace {

using namespace tarnwick;

// Together with the 120-byte line this fixes an iteration at 4096 * 120 = 491,520 bytes; main
// works out its MB/s from the same product, so line length and count must stay in step with it.
constexpr int kLinesPerIteration = 4096;

// Builds 64 lines, 16 of each shape, each 119 bytes long so that the feed write_lines adds makes
// 120.
std::vector<std::string> typical_lines() {
  const std::vector<std::string> shapes = {
      "tarnwick: capture saved to /home/ann/.cache/tarnwick/captures/{:04}/Screen Shot.png",
      "tarnwick/ssh: master for host-{} exited: /home/ann/.cache/tarnwick/cm/abcdef0123 gone",
      "tarnwick: tmux scan of /tmp/tmux-1000/default took {} ms; 12 panes, 3 clients, ok",
      "tarnwick: staging 'shot {}.jpeg' to /home/bob/.cache/tarnwick/staging/0123456789ab",
  };
  std::vector<std::string> lines;
  for (int n = 0; n < 64; ++n) {
    std::string line = fmt::format(fmt::runtime(shapes[n % shapes.size()]), n);
    while (line.size() < 119) line += " ok";
    // Padding goes on three bytes at a time and can overshoot, from 118 to 121 for instance; the
    // cut brings every line to the same length.
    line.resize(119);
    lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> made = typical_lines();
  return made;
}

void BM_RedactLines(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      benchmark::DoNotOptimize(
          diagnostic_log::file_line("2026-03-01T09:15:02.123Z", line, "/home/ann", false));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines().size()));
}

void BM_CopyLines(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : lines()) {
      // The same timestamp that BM_RedactLines passes, so the baseline also pays for building a
      // stamped line.
      std::string copy = "2026-03-01T09:15:02.123Z ";
      copy += line;
      benchmark::DoNotOptimize(copy);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines().size()));
}

void write_lines(benchmark::State& state, int fd) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (int n = 0; n < kLinesPerIteration; ++n) {
      const std::string& line = lines()[n % lines().size()];
      // Joined first so that line and feed go down in one write_all call; both sides pay for this
      // copy.
      std::string with_feed = line + "\n";
      support::write_all(fd, with_feed);
      bytes += static_cast<std::int64_t>(with_feed.size());
    }
  }
  state.SetBytesProcessed(bytes);
}

// Relies on main having installed the log before the benchmarks run.
void BM_StandardErrorWithLog(benchmark::State& state) { write_lines(state, STDERR_FILENO); }

void BM_PlainPipeBareReader(benchmark::State& state) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  // Drains the pipe while write_lines fills it; with no reader the writer would block once the
  // pipe was full.
  std::thread reader([fd = ends[0]] {
    char buffer[8192];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  write_lines(state, ends[1]);
  ::close(ends[1]);
  // Has to come after the write end is closed: the reader stops when read returns 0 at end of
  // file, and with that end still open this join would wait forever.
  reader.join();
  ::close(ends[0]);
}

BENCHMARK(BM_RedactLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StandardErrorWithLog)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPipeBareReader)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // mkdtemp overwrites the X's in place, so afterwards this string holds the folder's real path.
  std::string cache = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (::mkdtemp(cache.data()) == nullptr) return 1;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDERR_FILENO) != STDERR_FILENO) return 1;
  ::close(null);
  int result = 0;
  {
    // The inner block destroys the app handle before its cache folder is removed below.
    platform::window_shell::FakeAppHandle app(
        platform::window_shell::FakeShellOptions::with_folders(std::nullopt, cache));
    diagnostic_log::install_for_app(app, core::DiagnosticLogLevel::Standard);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    diagnostic_log::finish_on_exit(app);
    const double redact = reporter.real_time("BM_RedactLines");
    const double copy = reporter.real_time("BM_CopyLines");
    if (redact > 0 && copy > 0) {
      fmt::print(
          "redaction {:.3f} ms, copying {:.3f} ms per {} lines, ratio redact / copy: {:.2f}\n",
          redact, copy, lines().size(), redact / copy);
    }
    const double logged = reporter.real_time("BM_StandardErrorWithLog");
    const double plain = reporter.real_time("BM_PlainPipeBareReader");
    if (logged > 0 && plain > 0) {
      // 0.49152 MB an iteration. Times are in milliseconds, hence the division by 1e3: 2 ms gives
      // about 246 MB/s. The megabytes cancel in the ratio, so 2 ms logged against 1 ms plain
      // prints 0.50, and below 1 means the log is slower.
      const double megabytes = kLinesPerIteration * 120.0 / 1e6;
      fmt::print(
          "standard error with the log {:.1f} MB/s, plain pipe with a bare reader {:.1f} MB/s, "
          "ratio log / plain: {:.2f}\n",
          megabytes / (logged / 1e3), megabytes / (plain / 1e3),
          (megabytes / logged) / (megabytes / plain));
    }
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing after the results are printed.
  std::filesystem::remove_all(cache, ignored);
  benchmark::Shutdown();
  return result;
}
