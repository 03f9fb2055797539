// normalize_image_input of a 3840 x 2160 PNG and JPEG (decode, PNG encode, and a complete
// decode of its own PNG), set in the same run against what a careful hand-written
// converter does with the same bytes: one decode and one encode through libpng at zlib
// level 1 with libpng's other defaults (the image as decoded, RGBA; libpng's choice of
// filter for each row); and against one plain decode alone.

#include <benchmark/benchmark.h>
#include <png.h>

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

// The baseline's encode. libpng's own error handling ends the process on a failure,
// which a benchmark may do.
std::string encode_at_level_one(const platform::image::Rgba& image) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_NormalizePng(benchmark::State& state) {
  for (auto _ : state) {
    auto prepared = capture::image_input::normalize_image_input(png_input());
    if (!prepared) std::abort();
    benchmark::DoNotOptimize(prepared->png.data());
  }
}
void BM_PngDecodeAndFastEncode(benchmark::State& state) {
  for (auto _ : state) {
    auto image = platform::image::decode_png(png_input());
    if (!image) std::abort();
    std::string png = encode_at_level_one(*image);
    benchmark::DoNotOptimize(png.data());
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
void BM_JpegDecodeAndFastEncode(benchmark::State& state) {
  for (auto _ : state) {
    auto image = platform::image::decode_jpeg(jpeg_input());
    if (!image) std::abort();
    std::string png = encode_at_level_one(*image);
    benchmark::DoNotOptimize(png.data());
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
BENCHMARK(BM_PngDecodeAndFastEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPngDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NormalizeJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegDecodeAndFastEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawJpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The inputs are written before any timing, not inside the first benchmark's time.
  tarnwick::png_input();
  tarnwick::jpeg_input();
  tarnwick::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* kind : {"Png", "Jpeg"}) {
    const std::string name = kind;
    const std::string label =
        "normalize_image_input (3840 x 2160 " + std::string(name == "Png" ? "PNG" : "JPEG") + ")";
    reporter.print_ratio("BM_Normalize" + name, label, "normalise",
                         "BM_" + name + "DecodeAndFastEncode", "decode and fast encode",
                         "decode and fast encode");
    reporter.print_ratio("BM_Normalize" + name, label, "normalise", "BM_Raw" + name + "Decode",
                         "one decode", "decode");
  }
  benchmark::Shutdown();
  return 0;
}
