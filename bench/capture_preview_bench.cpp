// get_capture_preview of a 3840 x 2160 PNG capture and of a JPEG screenshot of that size
// registered as an External capture, through the application's dispatcher over a real
// capture store (lookup, bounded read, complete decode, base64), set in the same run
// against one plain decode of the same file, and against reading it and base64-encoding
// it alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "platform/image/image_codec.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/base64.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;

// A folder of its own under the temporary folder, removed at exit.
std::filesystem::path bench_folder() {
  // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs a writable
  // string, and pattern then holds the real folder name.
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-preview-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// Holds the fake application and two captures of equal pixel size. The folder must stay the first
// member: members are initialized in declaration order, and jpeg_path is built from it.
struct PreviewDesk {
  std::filesystem::path folder = bench_folder();
  std::unique_ptr<ws::FakeAppHandle> app;
  std::string capture_id;
  std::filesystem::path capture_path;
  std::string jpeg_id;
  std::filesystem::path jpeg_path = folder / "Screenshot.jpg";

  PreviewDesk() {
    auto options = ws::FakeShellOptions::with_folders(folder / "data", folder / "cache");
    shell::CommandBodies bodies;
    shell::register_commands(bodies);
    // The commands are registered before the bodies move into the dispatcher, and the hook is set
    // before the options move into the app.
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    app = std::make_unique<ws::FakeAppHandle>(std::move(options));
    auto dir = persistence::DomainDir::open(folder / "data");
    auto captures = capture_store::CaptureDir::in_cache_root(folder / "cache");
    if (!dir || !captures) std::abort();
    // The store opens on the same data and cache folders that the app was given.
    auto opened = capture_store::CaptureStore::open(*captures, *dir,
                                                    std::make_shared<support::SystemClock>());
    if (!opened) std::abort();
    auto stored = opened->store->store_capture(capture::testing::make_png(3840, 2160));
    if (!stored) std::abort();
    capture_id = stored->id;
    capture_path = stored->path;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // whole JPEG is on disk before its path is registered.
    std::ofstream(jpeg_path, std::ios::binary) << capture::testing::make_jpeg(3840, 2160);
    auto registered =
        opened->store->register_external_blocking(jpeg_path.string(), "2024-05-17T12:00:00Z");
    if (!registered) std::abort();
    jpeg_id = registered->id;
    // The session holds the store that has both captures, which lets the command find them by id.
    app->manage(std::make_shared<capture::CaptureSession>(
        opened->store, capture::StagingArea(folder / "staging"), nullptr, nullptr));
  }
  // The app goes first so that it lets go of its session before the folder is deleted. The error
  // code keeps a failed removal from throwing out of the destructor.
  ~PreviewDesk() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

// Built on the first call and shared by all benchmarks, so the two large images are encoded and
// stored once per process.
PreviewDesk& desk() {
  static PreviewDesk shared;
  return shared;
}

// Reads raw bytes without skipping whitespace. A file that cannot be opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The arguments are built outside the loop, so the timing covers the command and the wait for its
// reply. A failed reply aborts, since a quick error would otherwise pass for a fast preview.
void preview(benchmark::State& state, const std::string& id) {
  const support::Json args = support::Json::object({{"captureId", id}});
  for (auto _ : state) {
    auto reply = desk().app->invoke_and_wait("hud", "get_capture_preview", args);
    if (!reply.ok) std::abort();
    benchmark::DoNotOptimize(reply.value);
  }
}

void BM_GetCapturePreview(benchmark::State& state) { preview(state, desk().capture_id); }

void BM_RawPngDecode(benchmark::State& state) {
  // The file is read before the loop so that decoding alone is timed.
  const std::string bytes = file_bytes(desk().capture_path);
  for (auto _ : state) {
    auto image = platform::image::decode_png(bytes);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->pixels.data());
  }
}

void BM_RawReadAndBase64(benchmark::State& state) {
  for (auto _ : state) {
    // Here the read belongs to the measured work, so it is repeated in each round.
    std::string encoded = support::encode_base64(file_bytes(desk().capture_path));
    benchmark::DoNotOptimize(encoded.data());
  }
}

void BM_GetJpegPreview(benchmark::State& state) { preview(state, desk().jpeg_id); }

void BM_RawJpegDecode(benchmark::State& state) {
  const std::string bytes = file_bytes(desk().jpeg_path);
  for (auto _ : state) {
    auto image = platform::image::decode_jpeg(bytes);
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->pixels.data());
  }
}

// Real time is used because the command is waited for, and the CPU time of the benchmark thread
// would miss work done on other threads.
BENCHMARK(BM_GetCapturePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawReadAndBase64)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetJpegPreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarnwick::desk();  // the store and its files are made before any timing
  tarnwick::bench::RatioReporter reporter;
  // The reporter has to see the runs before the ratios below can be printed, and they look results
  // up by function name, so a renamed benchmark must be renamed there too.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_GetCapturePreview", "get_capture_preview (3840 x 2160 PNG)", "preview",
                       "BM_RawPngDecode", "one decode", "decode");
  // The same preview result is set against a second baseline, the read with base64 and no decode.
  reporter.print_ratio("BM_GetCapturePreview", "get_capture_preview (3840 x 2160 PNG)", "preview",
                       "BM_RawReadAndBase64");
  reporter.print_ratio("BM_GetJpegPreview", "get_capture_preview (3840 x 2160 JPEG)", "preview",
                       "BM_RawJpegDecode", "one decode", "decode");
  benchmark::Shutdown();
  return 0;
}
