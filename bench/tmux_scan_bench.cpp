// One tmux scan of three servers with 50 panes in all, agent observation included,
// against the raw "tmux list-panes -a" calls for the same servers. Prints the ratio of
// the two. The panes run `cat`, so the observation runs ps and captures nothing.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/observer_config.hpp"
#include "src/exec/command_runner.hpp"
#include "src/transports/tmux/scan_lane.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tarnwick;

// Panes per server, one server for each entry: 17 + 17 + 16 = 50.
constexpr int kPaneCounts[] = {17, 17, 16};

// Starts the tmux servers in a folder laid out so that the scan can discover them by itself, while
// the raw benchmark addresses the same servers by their recorded socket paths.
class Servers {
 public:
  Servers() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = std::filesystem::canonical(pattern);
    // The folder name carries the effective user id, the same id that BM_TarnwickScan hands to the
    // lane in its FixedEnvironment. The two must agree for discovery to find these sockets.
    std::filesystem::path sockets = folder_ / fmt::format("tmux-{}", ::geteuid());
    std::filesystem::create_directories(sockets);
    // Private, as tmux makes it: discovery searches no other folder.
    std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
    int n = 0;
    for (int panes : kPaneCounts) {
      std::string socket = (sockets / fmt::format("bench{}", n++)).string();
      paths_.push_back(socket);
      tmux(socket, {"new-session", "-d", "-s", "main", "cat"});
      // Counting starts at 1 because new-session has already opened the first pane: for 17 panes,
      // this adds 16 windows of one pane each.
      for (int pane = 1; pane < panes; ++pane) tmux(socket, {"new-window", "-d", "cat"});
    }
  }
  ~Servers() {
    // Each server is killed through its socket, so this has to happen before the folder holding
    // the sockets is removed.
    for (const auto& socket : paths_) tmux(socket, {"kill-server"});
    std::filesystem::remove_all(folder_);
  }

  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<std::string>& sockets() const { return paths_; }

  // `-f /dev/null` keeps the user's tmux configuration from changing the servers, and `-S` selects
  // one by socket. Both are options of tmux itself, so they must stand before the command.
  static exec::Bounded tmux(const std::string& socket, std::vector<std::string> command) {
    static const exec::CommandRunner runner = exec::system_command_runner();
    std::vector<std::string> args = {"-f", "/dev/null", "-S", socket};
    args.insert(args.end(), command.begin(), command.end());
    return runner("tmux", args, std::nullopt, 5s);
  }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> paths_;
};

Servers* servers = nullptr;

void BM_TarnwickScan(benchmark::State& state) {
  // The lane is built outside the loop, so its construction is not timed and one lane serves all
  // iterations. The observer's home lies under the temporary folder, which keeps the user's own
  // agent files out of the measurement.
  transports::tmux::TmuxScanLane lane(
      std::make_shared<support::SystemClock>(),
      std::make_shared<transports::tmux::SocketDirectory>(),
      transports::tmux::AdapterEnv{
          transports::tmux::FixedEnvironment{servers->folder().string(), std::nullopt, ::geteuid()},
          std::nullopt},
      exec::system_command_runner(),
      agents::AgentObserver::from_config(
          agents::ObserverConfig::for_home((servers->folder() / "home").string())));
  core::ScanRequest request;
  request.unit_budget = 2s;
  std::size_t facts = 0;
  for (auto _ : state) {
    core::ScanResult result = lane.scan_once(request);
    // std::get throws if the result holds something other than a list of facts, so a failed scan
    // cannot pass as a fast one. The count is overwritten each time, and the counter shows the
    // last scan's panes, not a sum.
    facts = std::get<std::vector<core::SessionFact>>(result.sessions).size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["panes"] = static_cast<double>(facts);
}

void BM_RawListPanes(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // One tmux process per server, so an iteration costs three processes run one after another.
    for (const auto& socket : servers->sockets()) {
      exec::Bounded listed = Servers::tmux(socket, {"list-panes", "-a"});
      bytes += listed.stdout.size();
      benchmark::DoNotOptimize(listed);
    }
  }
  benchmark::DoNotOptimize(bytes);
}

BENCHMARK(BM_TarnwickScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawListPanes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Servers fixture;
  servers = &fixture;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double scan = reporter.real_time("BM_TarnwickScan");
  double raw = reporter.real_time("BM_RawListPanes");
  // real_time gives 0 for a benchmark that was filtered out or failed; the check avoids dividing
  // by it.
  if (scan > 0 && raw > 0) {
    fmt::print("ratio scan / raw list-panes: {:.2f}\n", scan / raw);
  }
  benchmark::Shutdown();
  return 0;
}
