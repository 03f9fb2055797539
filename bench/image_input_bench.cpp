// normalize_image_input of 3840 x 2160 inputs: a synthetic gradient as PNG and as JPEG, and
// a real screenshot, one of the program's own pages rendered by Chromium at that size.
// Each is set in the same run against the same work done with the libraries by hand, and
// against one plain decode. The work, for the normaliser and by hand alike: one decode to
// RGBA, one PNG encode at zlib level 1 with the Up filter on every row and the sRGB chunk
// (RGB when every pixel is opaque, RGBA otherwise), and a complete read of every row of
// that PNG without keeping its pixels. The ratio to it is what the normaliser's own checks
// and choices cost. Needs Debian's Chromium and the pages' packages (web/node_modules).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <png.h>
// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/page_screenshot.hpp"
#include "bench/ratio_reporter.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/capture/image_input.hpp"

namespace tarnwick {
namespace {

constexpr std::uint32_t kWidth = 3840;
constexpr std::uint32_t kHeight = 2160;

enum class Format { Png, Jpeg };

struct Input {
  std::string name;   // of the benchmarks
  std::string label;  // of the printed ratios
  Format format;
  std::string bytes;
  bool opaque = true;  // what the normaliser's PNG keeps: RGB, else RGBA
};

// Pixels as decoded, four bytes a pixel. The raw functions below end the process on a
// library error, as libpng's and libjpeg's own defaults do; a benchmark may.
struct RawImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

RawImage raw_png_decode(const std::string& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) std::abort();
  png.format = PNG_FORMAT_RGBA;
  RawImage image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) std::abort();
  return image;
}

RawImage raw_jpeg_decode(const std::string& bytes) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  RawImage image{info.output_width, info.output_height, {}};
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.rgba.data() + std::size_t{image.width} * 4 * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return image;
}

RawImage raw_decode(const Input& input) {
  return input.format == Format::Png ? raw_png_decode(input.bytes) : raw_jpeg_decode(input.bytes);
}

std::string raw_encode(const RawImage& image, bool opaque) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, image.width, image.height, 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + stride * y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Every row of the PNG read once into one row buffer.
void raw_check(const std::string& bytes) {
  struct Source {
    const std::string& bytes;
    std::size_t offset = 0;
  } source{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t size) {
    auto* from = static_cast<Source*>(png_get_io_ptr(p));
    if (size > from->bytes.size() - from->offset) png_error(p, "read past the end");
    std::memcpy(out, from->bytes.data() + from->offset, size);
    from->offset += size;
  });
  png_read_info(png, info);
  png_read_update_info(png, info);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (std::uint32_t y = 0; y < png_get_image_height(png, info); ++y) {
    png_read_row(png, row.data(), nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
}

void normalise(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    auto prepared = capture::image_input::normalize_image_input(input.bytes);
    if (!prepared) std::abort();
    benchmark::DoNotOptimize(prepared->png.data());
  }
}

void decode_and_fast_encode(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    const RawImage image = raw_decode(input);
    std::string png = raw_encode(image, input.opaque);
    raw_check(png);
    benchmark::DoNotOptimize(png.data());
  }
}

void one_decode(benchmark::State& state, const Input& input) {
  for (auto _ : state) {
    const RawImage image = raw_decode(input);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}

bool every_pixel_opaque(const RawImage& image) {
  for (std::size_t at = 3; at < image.rgba.size(); at += 4) {
    if (image.rgba[at] != 0xFF) return false;
  }
  return true;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  benchmark::Initialize(&argc, argv);
  // The inputs are made before any timing.
  auto screenshot = bench::screenshot_of_page(TARNWICK_BINARY, "launcher", "Quit Tarnwick");
  if (!screenshot) {
    fmt::print(stderr, "image_input_bench: no screenshot: {}\n", screenshot.error());
    return 1;
  }
  std::vector<Input> inputs = {
      {"GradientPng", "3840 x 2160 gradient PNG", Format::Png,
       capture::testing::make_png(kWidth, kHeight)},
      {"GradientJpeg", "3840 x 2160 gradient JPEG", Format::Jpeg,
       capture::testing::make_jpeg(kWidth, kHeight)},
      {"ScreenshotPng", "3840 x 2160 screenshot PNG", Format::Png, std::move(*screenshot)},
  };
  for (auto& input : inputs) {
    const RawImage image = raw_decode(input);
    input.opaque = every_pixel_opaque(image);
    const auto prepared = capture::image_input::normalize_image_input(input.bytes);
    if (image.width != kWidth || image.height != kHeight || !prepared) {
      fmt::print(stderr, "image_input_bench: the {} is not a 3840 x 2160 image to normalise\n",
                 input.label);
      return 1;
    }
    // Byte for byte the same PNG: the baseline does the normaliser's work, not other work.
    if (raw_encode(image, input.opaque) != prepared->png) {
      fmt::print(stderr,
                 "image_input_bench: the baseline writes another PNG than the normaliser "
                 "for the {}\n",
                 input.label);
      return 1;
    }
  }
  for (const auto& input : inputs) {
    for (const auto& [kind, body] : {std::pair{"Normalise", &normalise},
                                     std::pair{"DecodeAndFastEncode", &decode_and_fast_encode},
                                     std::pair{"Decode", &one_decode}}) {
      benchmark::RegisterBenchmark(fmt::format("BM_{}/{}", kind, input.name).c_str(), body,
                                   std::cref(input))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& input : inputs) {
    const std::string label =
        fmt::format("normalize_image_input ({}, {} bytes)", input.label, input.bytes.size());
    reporter.print_ratio("BM_Normalise/" + input.name, label, "normalise",
                         "BM_DecodeAndFastEncode/" + input.name, "decode, fast encode and check",
                         "decode and fast encode");
    reporter.print_ratio("BM_Normalise/" + input.name, label, "normalise",
                         "BM_Decode/" + input.name, "one decode", "decode");
  }
  benchmark::Shutdown();
  return 0;
}
