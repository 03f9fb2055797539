// Storing a 3 MB capture into a store whose index holds 5,000 records (the index is
// copied and written whole for each store), against writing and flushing the same bytes
// to a new file in the same folder. Prints both times, their ratio, and the store's time
// beside the 300 ms the capture path allows for storing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "src/capture_store/capture_store.hpp"

namespace {

using namespace tarnwick;

constexpr std::size_t kImageBytes = 3 * 1024 * 1024;
constexpr int kIndexRecords = 5000;
constexpr double kStoreBudgetMs = 300;

class StoreRig {
 public:
  StoreRig() : image_(kImageBytes, '\x5a') {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    auto data = persistence::DomainDir::open(folder_ / "data");
    if (!data) std::abort();
    {
      std::ofstream index(folder_ / "data" / "captures.json");
      index << "{\"schemaVersion\": 1, \"records\": [";
      for (int i = 0; i < kIndexRecords; ++i) {
        index << (i ? "," : "")
              << fmt::format(
                     R"({{"id": "cap-{:x}", "path": "/home/me/Pictures/shot-{}.png", )"
                     R"("createdAt": "2026-01-01T00:00:00.000+00:00", "byteSize": 3145728, )"
                     R"("origin": "External", "refs": {{"activeDrop": false, )"
                     R"("userExported": false}}}})",
                     0x1000 + i, i);
      }
      index << "]}\n";
    }
    auto dir = capture_store::CaptureDir::in_cache_root(folder_ / "cache");
    if (!dir) std::abort();
    auto opened =
        capture_store::CaptureStore::open(*dir, *data, std::make_shared<support::SystemClock>());
    if (!opened || opened->store->with_index([](const auto& r) { return r.size(); }) !=
                       static_cast<std::size_t>(kIndexRecords)) {
      std::abort();
    }
    store_ = opened->store;
  }
  ~StoreRig() { std::filesystem::remove_all(folder_); }

  capture_store::CaptureStore& store() { return *store_; }
  const std::string& image() const { return image_; }
  std::filesystem::path raw_file() const { return folder_ / "cache" / "captures" / "raw.png"; }

 private:
  std::filesystem::path folder_;
  std::string image_;
  std::shared_ptr<capture_store::CaptureStore> store_;
};

StoreRig* rig = nullptr;

void BM_StoreCapture(benchmark::State& state) {
  for (auto _ : state) {
    auto stored = rig->store().store_capture(rig->image());
    state.PauseTiming();
    if (!stored) {
      state.SkipWithError(stored.error().message().c_str());
      break;
    }
    // Keep the index at its size for the next round.
    auto undone = rig->store().rollback_pending_owned_import_blocking(
        stored->id, stored->file_name, stored->byte_size, stored->created_at);
    if (!undone) std::abort();
    state.ResumeTiming();
  }
}

void BM_RawWriteAndFlush(benchmark::State& state) {
  const std::string path = rig->raw_file().string();
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    std::string_view left = rig->image();
    while (!left.empty()) {
      ssize_t n = ::write(fd, left.data(), left.size());
      if (n <= 0) std::abort();
      left.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) std::abort();
    ::close(fd);
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
}

BENCHMARK(BM_StoreCapture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawWriteAndFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  StoreRig fixture;
  rig = &fixture;
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_StoreCapture", "store_capture (3 MB, 5,000 records)", "store",
                       "BM_RawWriteAndFlush");
  const double store_ms = reporter.real_time("BM_StoreCapture");
  if (store_ms > 0) {
    fmt::print("store_capture {:.2f} ms of the {:.0f} ms allowed for storing a capture\n", store_ms,
               kStoreBudgetMs);
  }
  benchmark::Shutdown();
  return 0;
}
