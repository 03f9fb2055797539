// normalize_image_input of a 3840 x 2160 PNG and JPEG (which decodes the input and then
// its own PNG again), set against one plain decode of the same bytes in the same run.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/ratio_reporter.hpp"
#include "platform/image/image_codec.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/capture/image_input.hpp"

namespace tarnwick {
namespace {

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

const std::string& png_input() {
  static const std::string bytes = capture::testing::make_png(kWidth, kHeight);
  return bytes;
}
const std::string& jpeg_input() {
  static const std::string bytes = capture::testing::make_jpeg(kWidth, kHeight);
  return bytes;
}

void BM_NormalizePng(benchmark::State& state) {
  for (auto _ : state) {
    auto prepared = capture::image_input::normalize_image_input(png_input());
    if (!prepared) std::abort();
    benchmark::DoNotOptimize(prepared->png.data());
  }
}
void BM_RawPngDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto image = platform::image::decode_png(png_input());
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
void BM_NormalizeJpeg(benchmark::State& state) {
  for (auto _ : state) {
    auto prepared = capture::image_input::normalize_image_input(jpeg_input());
    if (!prepared) std::abort();
    benchmark::DoNotOptimize(prepared->png.data());
  }
}
void BM_RawJpegDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto image = platform::image::decode_jpeg(jpeg_input());
    if (!image) std::abort();
    benchmark::DoNotOptimize(image->pixels.data());
  }
}

BENCHMARK(BM_NormalizePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalizeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  tarnwick::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_NormalizePng", "normalize_image_input (3840 x 2160 PNG)", "normalize",
                       "BM_RawPngDecode");
  reporter.print_ratio("BM_NormalizeJpeg", "normalize_image_input (3840 x 2160 JPEG)",
                       "normalize", "BM_RawJpegDecode");
  benchmark::Shutdown();
  return 0;
}
