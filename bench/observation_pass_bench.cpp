// Agent observation against the programs it must run, in the same process:
// - one observation pass over the 50 panes of a tmux server, 8 of them running a fake
//   Codex (so that 8 are captured and one CPU window is opened) and the rest `cat`,
//   against the raw "ps -Awwo ..." and the eight "tmux capture-pane -p -e -J" runs;
// - the normal form and features of a 200 x 50 screen of coloured agent output, against
//   one capture-pane run of that screen.
// Prints the two ratios.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/observer_config.hpp"
#include "src/agents/screen/features.hpp"
#include "src/agents/screen/normalize.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/tmux/agent_observation_pass.hpp"
#include "src/transports/tmux/scan_lane.hpp"
#include "support/text.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;

constexpr int kPanes = 50;
constexpr int kAgentPanes = 8;

exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
  static const exec::CommandRunner runner = exec::system_command_runner();
  std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
  args.insert(args.end(), command.begin(), command.end());
  return runner("tmux", args, std::nullopt, 5s);
}

// 49 rows of 200 columns as an agent draws them: colours, spinner and tool lines,
// durations, clocks, a separator, a counter and the prompt.
std::string agent_screen() {
  std::string screen;
  for (int row = 0; row < 45; ++row) {
    std::string line = fmt::format(
        "\x1b[38;5;{}m{}\x1b[0m Read(src/module_{}/file_{}.cpp) \x1b[2m⎿ Read {} lines ({}.{}s) "
        "12:{:02}:{:02}\x1b[0m",
        16 + row, row % 3 == 0 ? "✻" : "●", row, row * 7, 100 + row, row % 9, row % 10, row % 60,
        (row * 7) % 60);
    std::string padded = line;
    for (std::size_t width = support::scalar_count(line); width < 190; width += 6) {
      padded += " lorem";
    }
    screen += padded + "\n";
  }
  screen += "\n\x1b[2m";
  for (int i = 0; i < 200; ++i) screen += "─";
  screen += "\x1b[0m\n❯ \n  ctx 45% 12.3k tok · ? for shortcuts\n";
  return screen;
}

struct Rig {
  std::filesystem::path folder;
  std::string socket;      // the 50 panes
  std::string big_socket;  // the 200 x 50 screen
  std::string big_pane;
  std::vector<agents::PaneObservationTarget> targets;
  std::optional<agents::AgentObserver> observer;
  std::string big_screen;  // captured once

  Rig() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = std::filesystem::canonical(pattern);
  }
  ~Rig() {
    tmux(socket, {"kill-server"});
    tmux(big_socket, {"kill-server"});
    std::filesystem::remove_all(folder);
  }

  bool set_up() {
    const std::filesystem::path sockets = folder / fmt::format("tmux-{}", ::geteuid());
    std::filesystem::create_directories(sockets);
    // Private, as tmux makes it: discovery searches no other folder.
    std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
    socket = (sockets / "bench").string();
    const std::string codex = testing::install_fake_agent(
        folder / "bin", "codex", {.stdout = "\x1b[1m›\x1b[0m \n", .echo = true});
    if (!tmux(socket, {"new-session", "-d", "-s", "main", codex}).succeeded()) return false;
    for (int pane = 1; pane < kPanes; ++pane) {
      tmux(socket, {"new-window", "-d", pane < kAgentPanes ? codex : "cat"});
    }

    const std::string drawer = testing::install_fake_agent(
        folder / "bin", "screen", {.stdout = agent_screen(), .echo = true});
    big_socket = (folder / "big").string();
    if (!tmux(big_socket, {"new-session", "-d", "-s", "big", "-x", "200", "-y", "50", drawer})
             .succeeded()) {
      return false;
    }
    big_pane = std::string(support::trim_white_space(
        tmux(big_socket, {"display-message", "-p", "-t", "big", "#{pane_id}"}).stdout));
    std::this_thread::sleep_for(1s);  // every fake has drawn its screen
    big_screen = tmux(big_socket, {"capture-pane", "-p", "-e", "-J", "-t", big_pane}).stdout;

    // The panes as the scan lists them, and the observer the lane would use, over a
    // home of its own rather than the user's.
    const auto config = agents::ObserverConfig::for_home((folder / "home").string());
    transports::tmux::TmuxScanLane lane(
        std::make_shared<support::SystemClock>(),
        std::make_shared<transports::tmux::SocketDirectory>(),
        transports::tmux::AdapterEnv{
            transports::tmux::FixedEnvironment{folder.string(), std::nullopt, ::geteuid()},
            std::nullopt},
        exec::system_command_runner(), agents::AgentObserver::from_config(config));
    core::ScanRequest request;
    request.unit_budget = 2s;
    auto facts = lane.scan_once(request).into_sessions();
    targets = transports::tmux::observation_targets(facts);
    observer.emplace(agents::AgentObserver::from_config(config));
    return targets.size() == kPanes;
  }
};

Rig* rig = nullptr;

void BM_ObservationPass(benchmark::State& state) {
  std::size_t captured = 0;
  for (auto _ : state) {
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto facts =
        rig->observer->observe_epoch(rig->targets, std::chrono::steady_clock::now(), now_ms);
    captured = 0;
    for (const auto& fact : facts) captured += fact.basis >= 4 ? 1 : 0;
    benchmark::DoNotOptimize(facts);
  }
  state.counters["panes"] = static_cast<double>(rig->targets.size());
  state.counters["captured"] = static_cast<double>(captured);
}

void BM_RawPsAndCaptures(benchmark::State& state) {
  const exec::CommandRunner run = exec::system_command_runner();
  for (auto _ : state) {
    exec::Bounded ps =
        run("/bin/ps", {"-Awwo", "pid=,ppid=,pgid=,stat=,tty=,command="}, std::nullopt, 800ms);
    benchmark::DoNotOptimize(ps);
    for (int pane = 0; pane < kAgentPanes; ++pane) {
      exec::Bounded captured =
          tmux(rig->socket, {"capture-pane", "-p", "-e", "-J", "-t", rig->targets[pane].pane});
      benchmark::DoNotOptimize(captured);
    }
  }
}

void BM_NormalizeScreen(benchmark::State& state) {
  for (auto _ : state) {
    agents::ScreenText text = agents::normalize_bytes(rig->big_screen);
    agents::ScreenFeatures features = agents::extract_features(text.text);
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(features);
  }
  state.counters["bytes"] = static_cast<double>(rig->big_screen.size());
}

void BM_RawCaptureBig(benchmark::State& state) {
  for (auto _ : state) {
    exec::Bounded captured =
        tmux(rig->big_socket, {"capture-pane", "-p", "-e", "-J", "-t", rig->big_pane});
    benchmark::DoNotOptimize(captured);
  }
}

BENCHMARK(BM_ObservationPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPsAndCaptures)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalizeScreen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawCaptureBig)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Rig fixture;
  if (!fixture.set_up()) {
    fmt::print(stderr, "observation_pass_bench: the tmux servers did not start\n");
    return 1;
  }
  rig = &fixture;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_ObservationPass", "observation pass (50 panes, 8 captured)", "pass",
                       "BM_RawPsAndCaptures");
  reporter.print_ratio("BM_NormalizeScreen", "normal form and features of a 200x50 screen",
                       "normalise", "BM_RawCaptureBig");
  benchmark::Shutdown();
  return 0;
}
