// Publishing the whole application snapshot with 500 listed sessions: the copy every
// state-changing handler of the core makes. Google Benchmark prints the time per publish.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/session_rows.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/ports.hpp"

namespace {

using namespace tarnwick::core;

void BM_PublishSnapshotOf500Sessions(benchmark::State& bench) {
  PortQueues ports = PortQueues::make();
  CoreState state(ports.store_port(), ports.permission_port());
  for (int n = 0; n < 500; ++n) state.snapshot.sessions.push_back(tarnwick::bench::session_row(n));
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
