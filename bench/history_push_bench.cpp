// Pushing a Drop's record with a long note onto a Recent Drops history at the size Tarnwick
// reads back (600 records of long notes, about 24 MiB on one line), where every push also
// decides by bytes which of the oldest records give way, beside rendering that whole
// history once as one line of JSON: what a push would cost if it measured the document
// afresh.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/ratio_reporter.hpp"
#include "core/model/history/history_document.hpp"
#include "support/json_write.hpp"

namespace tarnwick {
namespace {

core::HistoryRecord noted(int drop, std::size_t note_bytes) {
  core::HistoryRecord record;
  record.drop_id = "drop-" + std::to_string(drop);
  record.capture_ids = {"cap-" + std::to_string(drop)};
  record.at = "2026-12-13T19:20:56.123+00:00";
  record.result = core::HistoryResult::Known::Done;
  record.prompt = std::string(note_bytes, 'n');
  return record;
}

// 600 records of 41,000-character notes, the last one longer, 300 bytes under the bound;
// measured once, as the running core's history is by its first push.
core::HistoryDocument history_at_its_bound() {
  core::HistoryDocument history;
  for (int i = 0; i < 600; ++i) history.records.push_back(noted(i, 41'000));
  history.records.back().prompt->append(core::kHistoryMaxFileBytes - 300 - history.stored_bytes(),
                                        'n');
  return history;
}

void BM_PushOntoAHistoryAtItsBound(benchmark::State& state) {
  core::HistoryDocument history = history_at_its_bound();
  int drop = 1000;
  std::size_t removed = 0;
  for (auto _ : state) {
    removed += history.push(noted(drop++, 41'000)).removed_for_size;
    benchmark::DoNotOptimize(history.records.size());
  }
  state.counters["removed"] = static_cast<double>(removed);
  state.counters["file MiB"] = static_cast<double>(history.stored_bytes()) / (1 << 20);
}
BENCHMARK(BM_PushOntoAHistoryAtItsBound)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderTheWholeHistory(benchmark::State& state) {
  const core::HistoryDocument history = history_at_its_bound();
  for (auto _ : state) {
    benchmark::DoNotOptimize(support::to_compact_json(history.to_json()).size());
  }
}
BENCHMARK(BM_RenderTheWholeHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarnwick::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_PushOntoAHistoryAtItsBound", "a push onto a history at its bound",
                       "push", "BM_RenderTheWholeHistory", "rendering the whole history once",
                       "render");
  benchmark::Shutdown();
  return 0;
}
