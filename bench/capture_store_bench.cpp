// The capture store with an index of 50,000 records, as a heavy user's store grows:
// - opening it (reading and checking "captures.json") beside reading the same file and
//   parsing it as plain JSON;
// - the store work of one Drop (a 3 MB capture stored, pinned and released) beside
//   writing and flushing the same image and an index of the same size to new files;
// - the resident size of the process after 8 such Drops, run on pool threads as the
//   capture path and the storage worker run them, beside the size right after opening;
// - the start-up cleanup of the whole index, step by step as the storage worker drives
//   it, beside one pass over the records that remembers every id.
// Prints the times, their ratios, and the resident size against the 250 MiB allowed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "src/capture_store/capture_store.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/json.hpp"

namespace {

using namespace tarnwick;

constexpr std::size_t kImageBytes = 3 * 1024 * 1024;
constexpr int kIndexRecords = 50'000;
constexpr int kDrops = 8;
constexpr double kResidentBudgetMiB = 250;

// The resident size of this process, in MiB.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      double kib = 0;
      fields >> kib;
      return kib / 1024;
    }
  }
  return 0;
}

void write_and_flush(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0) std::abort();
  ::close(fd);
}

class StoreRig {
 public:
  StoreRig() : image_(kImageBytes, '\x5a') {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    auto data = persistence::DomainDir::open(folder_ / "data");
    if (!data) std::abort();
    data_ = *data;
    {
      std::ofstream index(folder_ / "data" / "captures.json");
      index << R"({"schemaVersion":1,"records":[)";
      for (int i = 0; i < kIndexRecords; ++i) {
        index << (i ? "," : "")
              << fmt::format(
                     R"({{"id":"cap-{:x}","path":"/home/me/Pictures/Screenshots/shot-{}.png",)"
                     R"("createdAt":"2026-01-01T00:00:00.000+00:00","byteSize":3145728,)"
                     R"("origin":"External","refs":{{"activeDrop":false,"userExported":false}}}})",
                     0x1000 + i, i);
      }
      index << "]}\n";
    }
    std::ifstream written(index_path(), std::ios::binary);
    index_text_.assign(std::istreambuf_iterator<char>(written), {});
  }
  ~StoreRig() { std::filesystem::remove_all(folder_); }

  std::shared_ptr<capture_store::CaptureStore> open() const {
    auto dir = capture_store::CaptureDir::in_cache_root(folder_ / "cache");
    if (!dir) std::abort();
    auto opened =
        capture_store::CaptureStore::open(*dir, data_, std::make_shared<support::SystemClock>());
    if (!opened || opened->store->with_index([](const auto& r) { return r.size(); }) <
                       static_cast<std::size_t>(kIndexRecords)) {
      std::abort();
    }
    return opened->store;
  }

  const std::string& image() const { return image_; }
  const std::string& index_text() const { return index_text_; }
  std::filesystem::path index_path() const { return folder_ / "data" / "captures.json"; }
  std::filesystem::path raw_file(const char* name) const { return folder_ / "cache" / name; }

 private:
  std::filesystem::path folder_;
  std::shared_ptr<persistence::DomainDir> data_;
  std::string image_;
  std::string index_text_;
};

StoreRig* rig = nullptr;
std::shared_ptr<capture_store::CaptureStore> store;

// One Drop's work in the store: the capture is stored, the Drop pins it and releases it.
// Answers the stored capture.
capture_store::StoredCapture drop_once(capture_store::CaptureStore& s, const std::string& image) {
  auto stored = s.store_capture(image);
  if (!stored) std::abort();
  s.pin_active_drop_batch({stored->id});
  if (!s.release_active_drop_batch({stored->id})) std::abort();
  return std::move(stored).value();
}

void BM_OpenIndex(benchmark::State& state) {
  for (auto _ : state) {
    auto opened = rig->open();
    benchmark::DoNotOptimize(opened.get());
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
}

void BM_ReadAndParseIndex(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(rig->index_path(), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    auto parsed = support::Json::parse(bytes);
    benchmark::DoNotOptimize(parsed.size());
  }
}

void BM_DropStore(benchmark::State& state) {
  for (auto _ : state) {
    capture_store::StoredCapture stored = drop_once(*store, rig->image());
    state.PauseTiming();
    // Keep the index at its size for the next round.
    auto undone = store->rollback_pending_owned_import_blocking(
        stored.id, stored.file_name, stored.byte_size, stored.created_at);
    if (!undone) std::abort();
    state.ResumeTiming();
  }
}

void BM_RawDropWrites(benchmark::State& state) {
  const auto image = rig->raw_file("raw.png");
  const auto index = rig->raw_file("raw.json");
  for (auto _ : state) {
    write_and_flush(image, rig->image());
    write_and_flush(index, rig->index_text());
    state.PauseTiming();
    ::unlink(image.c_str());
    ::unlink(index.c_str());
    state.ResumeTiming();
  }
}

// The start-up cleanup of the index as the storage worker drives it: steps of 256
// records, each started at the cursor the one before returned and skipping the ids
// already handled, until one finds the end. The records are registered screenshots,
// which the cleanup looks at and leaves.
void BM_StartupCleanup(benchmark::State& state) {
  const support::Iso8601Instant now = "2026-01-08T00:00:00.000+00:00";
  for (auto _ : state) {
    std::set<std::string> handled;
    persistence::CleanupCursor from;
    for (;;) {
      capture_store::CleanupBatch step = store->cleanup_batch(now, 7, handled, from);
      if (step.complete) break;
      handled.insert(step.visited.begin(), step.visited.end());
      from = step.next;
    }
    if (handled.size() < static_cast<std::size_t>(kIndexRecords)) std::abort();
  }
}

// Looking at every record once and remembering its id, in one hold of the index lock.
void BM_RawOnePass(benchmark::State& state) {
  for (auto _ : state) {
    std::set<std::string> handled = store->with_index([](const auto& records) {
      std::set<std::string> ids;
      for (const capture_store::CaptureRecord& record : records) ids.insert(record.id);
      return ids;
    });
    benchmark::DoNotOptimize(handled.size());
  }
}

BENCHMARK(BM_OpenIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAndParseIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DropStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawDropWrites)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartupCleanup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawOnePass)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opens the store and makes 8 Drops, the capture stored on one pool and the pin and the
// release on another, as in the running program; prints the resident size after each.
void report_resident_size() {
  const double before = resident_mib();
  auto opened = rig->open();
  const double after_open = resident_mib();
  fmt::print("resident: {:.0f} MiB before opening, {:.0f} MiB after opening {} records\n", before,
             after_open, kIndexRecords);
  support::BlockingPool capture_pool("bench-capture", 1);
  support::BlockingPool storage_pool("bench-storage", 4);
  std::vector<capture_store::StoredCapture> stored_captures;
  std::string sizes;
  for (int drop = 0; drop < kDrops; ++drop) {
    auto stored = persistence::run_blocking(capture_pool,
                                            [&] { return opened->store_capture(rig->image()); });
    if (!stored || !*stored) std::abort();
    const std::string id = (*stored)->id;
    stored_captures.push_back(**stored);
    (void)persistence::run_blocking(storage_pool,
                                    [&] { return opened->pin_active_drop_batch({id}).pinned; });
    auto released = persistence::run_blocking(
        storage_pool, [&] { return opened->release_active_drop_batch({id}).has_value(); });
    if (!released || !*released) std::abort();
    sizes += fmt::format("{}{:.0f}", drop ? ", " : "", resident_mib());
  }
  const double after_drops = resident_mib();
  fmt::print("resident after each of {} Drops: {} MiB\n", kDrops, sizes);
  fmt::print(
      "resident after {} Drops {:.0f} MiB, after opening {:.0f} MiB, ratio drops / open: {:.2f}; "
      "{:.0f} MiB allowed\n",
      kDrops, after_drops, after_open, after_drops / after_open, kResidentBudgetMiB);
  // The index goes back to its records for the timed runs.
  for (const capture_store::StoredCapture& stored : stored_captures) {
    if (!opened->rollback_pending_owned_import_blocking(stored.id, stored.file_name,
                                                        stored.byte_size, stored.created_at)) {
      std::abort();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  StoreRig fixture;
  rig = &fixture;
  report_resident_size();
  store = rig->open();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_OpenIndex", "opening an index of 50,000 records", "open",
                       "BM_ReadAndParseIndex", "reading and parsing it as JSON", "parse");
  reporter.print_ratio("BM_DropStore", "a Drop's store work (3 MB capture, 50,000 records)", "drop",
                       "BM_RawDropWrites", "writing and flushing the image and the index", "raw");
  reporter.print_ratio("BM_StartupCleanup", "the start-up cleanup of 50,000 records", "cleanup",
                       "BM_RawOnePass", "one pass remembering every id", "pass");
  store.reset();
  benchmark::Shutdown();
  return 0;
}
