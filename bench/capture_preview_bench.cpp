// get_capture_preview of a 3840 x 2160 PNG capture, through the application's dispatcher
// over a real capture store (lookup, bounded read, complete decode, base64), set against
// reading the same file and base64-encoding it alone, in the same run.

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
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-preview-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct PreviewDesk {
  std::filesystem::path folder = bench_folder();
  std::unique_ptr<ws::FakeAppHandle> app;
  std::string capture_id;
  std::filesystem::path capture_path;

  PreviewDesk() {
    auto options = ws::FakeShellOptions::with_folders(folder / "data", folder / "cache");
    shell::CommandBodies bodies;
    shell::register_commands(bodies);
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    app = std::make_unique<ws::FakeAppHandle>(std::move(options));
    auto dir = persistence::DomainDir::open(folder / "data");
    auto captures = capture_store::CaptureDir::in_cache_root(folder / "cache");
    if (!dir || !captures) std::abort();
    auto opened = capture_store::CaptureStore::open(*captures, *dir,
                                                    std::make_shared<support::SystemClock>());
    if (!opened) std::abort();
    auto stored = opened->store->store_capture(capture::testing::make_png(3840, 2160));
    if (!stored) std::abort();
    capture_id = stored->id;
    capture_path = stored->path;
    app->manage(std::make_shared<capture::CaptureSession>(
        opened->store, capture::StagingArea(folder / "staging"), nullptr, nullptr));
  }
  ~PreviewDesk() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

PreviewDesk& desk() {
  static PreviewDesk shared;
  return shared;
}

void BM_GetCapturePreview(benchmark::State& state) {
  const support::Json args = support::Json::object({{"captureId", desk().capture_id}});
  for (auto _ : state) {
    auto reply = desk().app->invoke_and_wait("hud", "get_capture_preview", args);
    if (!reply.ok) std::abort();
    benchmark::DoNotOptimize(reply.value);
  }
}

void BM_RawReadAndBase64(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(desk().capture_path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string encoded = support::encode_base64(bytes);
    benchmark::DoNotOptimize(encoded.data());
  }
}

BENCHMARK(BM_GetCapturePreview)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawReadAndBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarnwick::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_GetCapturePreview", "get_capture_preview (3840 x 2160 PNG)", "preview",
                       "BM_RawReadAndBase64");
  benchmark::Shutdown();
  return 0;
}
