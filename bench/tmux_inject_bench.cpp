// A local Drop's delivery from target choice to Enter through the pane injector (probe,
// paste with read-back and buffer deletion, Enter), against the raw tmux commands that
// deliver the same text (set-buffer, paste-buffer, send-keys). Prints the ratio.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/probe_job.hpp"
#include "src/transports/tmux/tmux_program.hpp"
#include "support/clock.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;
using transports::tmux::TmuxTarget;

const std::string kPayload = "/home/me/.cache/tarnwick/captures/cap-0123456789abcdef.png";

// Both benchmarks deliver into the single `cat` pane of this server, which listens on a socket
// inside a temporary folder of its own. It therefore shares neither sessions nor paste buffers
// with a tmux server the user already runs.
class Server {
 public:
  Server() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X characters in place, so `pattern` must be a mutable
    // string and names the real folder afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = std::filesystem::canonical(pattern);
    socket_ = (folder_ / "inject").string();
    // `cat` echoes each submitted line; clear-history keeps the screen from filling.
    tmux({"new-session", "-d", "-s", "main", "-x", "200", "-y", "50", "cat"});
    pane_ = tmux({"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout;
    // display-message ends its output with a newline, which would otherwise become part of each
    // later `-t` argument.
    if (!pane_.empty() && pane_.back() == '\n') pane_.pop_back();
  }
  ~Server() {
    // The server goes first, because the kill command reaches it through the socket in the folder
    // removed next.
    tmux({"kill-server"});
    std::filesystem::remove_all(folder_);
  }

  // The runner is static so that it is built once, on the first call, which the constructor makes
  // before timing begins.
  exec::Bounded tmux(const std::vector<std::string>& command) const {
    static const exec::CommandRunner runner = exec::system_command_runner();
    return runner(*transports::tmux::resolved_tmux_program(),
                  transports::tmux::tmux_arguments(socket_, command), std::nullopt, 5s);
  }
  void clear() const {
    tmux({"send-keys", "-t", pane_, "-R"});
    tmux({"clear-history", "-t", pane_});
  }
  TmuxTarget target() const { return TmuxTarget{socket_, pane_}; }

 private:
  std::filesystem::path folder_;
  std::string socket_;
  std::string pane_;
};

// Registered benchmark functions receive only the State, so they reach the fixture through this
// pointer. main must set it before running them.
Server* server = nullptr;

void BM_InjectorDropToEnter(benchmark::State& state) {
  transports::tmux::PaneInjector injector(transports::tmux::resolved_tmux_program(),
                                          std::make_shared<support::SystemClock>());
  TmuxTarget target = server->target();
  std::uint64_t token = 0;
  int performed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    server->clear();
    state.ResumeTiming();
    auto probe = transports::tmux::run_probe_job(
        injector, {target, "tmux:inject:" + target.pane_id, "cat", 100ms, false});
    benchmark::DoNotOptimize(probe);
    // The counter gives every paste a token of its own: tarnwick-port-request-1, then -2, and so
    // on.
    auto pasted =
        injector.paste(target, fmt::format("tarnwick-port-request-{}", ++token), kPayload);
    auto entered = injector.send_enter(target);
    // An iteration adds 1 only when the paste and the Enter both report Performed, so the counter
    // equals the iteration count when every delivery went through.
    performed += std::holds_alternative<core::InjectionOutcome::Performed>(pasted.value) &&
                 std::holds_alternative<core::InjectionOutcome::Performed>(entered.value);
  }
  state.counters["performed"] = performed;
}

void BM_RawTmuxSequence(benchmark::State& state) {
  TmuxTarget target = server->target();
  for (auto _ : state) {
    state.PauseTiming();
    server->clear();
    state.ResumeTiming();
    server->tmux({"set-buffer", "-b", "raw", "--", kPayload});
    // `-d` deletes the buffer after the paste, as the injector's path does, so both sides pay for
    // the removal; `-p` asks for bracketed paste where the program in the pane has enabled it.
    server->tmux({"paste-buffer", "-p", "-d", "-b", "raw", "-t", target.pane_id});
    server->tmux({"send-keys", "-t", target.pane_id, "Enter"});
  }
}

BENCHMARK(BM_InjectorDropToEnter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawTmuxSequence)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server fixture;
  server = &fixture;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing when a benchmark filter left either of the two out.
  reporter.print_ratio("BM_InjectorDropToEnter", "injector", "injector", "BM_RawTmuxSequence");
  benchmark::Shutdown();
  return 0;
}
