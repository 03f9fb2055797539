// Publishing the whole application snapshot with 500 listed sessions: the copy every
// state-changing handler of the core makes. Google Benchmark prints the time per publish.
#include <benchmark/benchmark.h>

#include <string>

#include "core/actor/core_state.hpp"
#include "core/actor/ports.hpp"

namespace {

using namespace tarnwick::core;

SessionEntry session_row(int n) {
  SessionEntry row;
  row.key = SessionKey{Transport::Tmux, "%" + std::to_string(n), 1};
  row.title = "agent pane " + std::to_string(n);
  row.window_name = "work";
  row.container = "session-" + std::to_string(n / 10);
  row.current_command = "claude";
  row.cwd = "/home/user/projects/repository-" + std::to_string(n % 25);
  row.agent = AgentKind::ClaudeCode;
  row.detected_agent = AgentKind::ClaudeCode;
  row.status = AgentStatus::Ready;
  row.last_seen_at = "2024-05-01T10:00:00.000+02:00";
  return row;
}

void BM_PublishSnapshotOf500Sessions(benchmark::State& bench) {
  PortQueues ports = PortQueues::make();
  CoreState state(ports.store_port(), ports.permission_port());
  for (int n = 0; n < 500; ++n) state.snapshot.sessions.push_back(session_row(n));
  SnapshotCell cell(state.snapshot);
  for (auto _ : bench) {
    state.publish(cell);
    benchmark::DoNotOptimize(cell.read().version);
  }
  bench.counters["sessions"] = static_cast<double>(state.snapshot.sessions.size());
}
BENCHMARK(BM_PublishSnapshotOf500Sessions)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
