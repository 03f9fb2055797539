// The PNG writer and the checks that decode without keeping pixels: the checks accept
// exactly what the full decoders accept, and the writer keeps every pixel.
#include "platform/image/image_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/jpeg_fixture.hpp"

namespace tarnwick::platform::image {
namespace {

std::uint32_t be32_at(const std::string& bytes, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(bytes[at + 1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(bytes[at + 2])} << 8 |
         static_cast<std::uint8_t>(bytes[at + 3]);
}

// The chunk types of a PNG in file order, as far as the chunk lengths lead.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32_at(png, at)) {
    types.push_back(png.substr(at + 4, 4));
  }
  return types;
}

// Recomputes the CRC of every whole chunk, so that a changed byte reaches the reader of
// that chunk instead of stopping at its CRC.
std::string with_fixed_crcs(std::string png) {
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint64_t length = be32_at(png, at);
    if (at + 12 + length > png.size()) break;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4));
    for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

int samples_per_pixel(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// What a file may say about the colour of its samples.
enum class ColourChunk { None, Gamma22, Srgb, LinearGamma };

struct PngLayout {
  int color_type;
  int bit_depth;
  int interlace = PNG_INTERLACE_NONE;
  ColourChunk colour = ColourChunk::Gamma22;
};

// A PNG written through libpng's full interface from rows of samples as the format stores
// them (16-bit samples high byte first), with metadata before and after the image data.
std::string write_png(const PngLayout& layout, std::uint32_t width, std::uint32_t height,
                      const std::vector<png_byte>& pixels) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::string out;
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t size) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), size);
      },
      [](png_structp) {});
  png_set_IHDR(png, info, width, height, layout.bit_depth, layout.color_type, layout.interlace,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (layout.color_type == PNG_COLOR_TYPE_PALETTE) {
    std::vector<png_color> palette(16);
    std::vector<png_byte> alpha(16);
    for (int i = 0; i < 16; ++i) {
      palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 8), 40};
      alpha[i] = static_cast<png_byte>(i * 17);
    }
    png_set_PLTE(png, info, palette.data(), 16);
    png_set_tRNS(png, info, alpha.data(), 16, nullptr);
  }
  switch (layout.colour) {
    case ColourChunk::None:
      break;
    case ColourChunk::Gamma22:
      png_set_gAMA(png, info, 1 / 2.2);
      break;
    case ColourChunk::Srgb:
      png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
      break;
    case ColourChunk::LinearGamma:
      png_set_gAMA(png, info, 1.0);
      break;
  }
  png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Software");
  text.text = const_cast<char*>("a screenshot tool");
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  const std::size_t row_bytes = pixels.size() / height;
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // libpng reads the rows only.
    rows[y] = const_cast<png_bytep>(pixels.data() + row_bytes * y);
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// A 13 x 9 PNG of the given kind with a gamma chunk, its samples a pattern.
std::string write_png(int color_type, int bit_depth, int interlace) {
  constexpr std::uint32_t kWidth = 13;
  constexpr std::uint32_t kHeight = 9;
  const int channels = samples_per_pixel(color_type);
  const std::size_t row_bytes = (std::size_t{kWidth} * channels * bit_depth + 7) / 8;
  std::vector<png_byte> pixels(row_bytes * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<png_byte>(color_type == PNG_COLOR_TYPE_PALETTE ? (i * 0x37) & 0xFF
                                                                           : i * 7 + i / 13);
  }
  return write_png({color_type, bit_depth, interlace}, kWidth, kHeight, pixels);
}

Rgba pattern(std::uint32_t width, std::uint32_t height, bool opaque) {
  Rgba image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 && opaque ? 255 : i * 13 + i / 97);
  }
  return image;
}

// A small JPEG of the given kind, its samples a pattern across rows and columns.
std::string write_jpeg(int components, bool progressive) {
  constexpr std::uint32_t kWidth = 24;
  constexpr std::uint32_t kHeight = 18;
  const std::size_t row_bytes = std::size_t{kWidth} * components;
  std::vector<std::uint8_t> pixels(row_bytes * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(i % row_bytes * 11 + i / row_bytes * 23);
  }
  return testing::write_jpeg(kWidth, kHeight, components, progressive, pixels);
}

std::optional<Size> size_of(const std::optional<Rgba>& image) {
  if (!image) return std::nullopt;
  return Size{image->width, image->height};
}

// Every cut of the bytes, and every byte with a low and a high bit flipped (for a PNG
// with its CRCs made right again), so that each reader of the format meets damage.
std::vector<std::string> damaged(const std::string& bytes, bool fix_crcs) {
  std::vector<std::string> out;
  for (std::size_t length = 0; length < bytes.size(); ++length)
    out.push_back(bytes.substr(0, length));
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (const char bit : {'\x01', '\x80'}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ bit);
      out.push_back(fix_crcs ? with_fixed_crcs(std::move(changed)) : std::move(changed));
    }
  }
  return out;
}

TEST(VerifyPng, AcceptsExactlyWhatTheFullDecodeAccepts) {
  struct Case {
    const char* name;
    std::string png;
  };
  const Case cases[] = {
      // What the writer below produces: RGB when opaque, RGBA otherwise.
      {"written RGB", *encode_png(pattern(11, 7, true))},
      {"written RGBA", *encode_png(pattern(11, 7, false))},
      // Other programs' files: each pass of an interlaced image is read, and palettes
      // with transparency and 16-bit samples take other paths through libpng.
      {"interlaced 16-bit grey with alpha",
       write_png(PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_ADAM7)},
      {"4-bit palette with transparency", write_png(PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE)},
      {"interlaced 8-bit RGB", write_png(PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7)},
  };
  for (const auto& c : cases) {
    const std::string iend = c.png.substr(c.png.size() - 12);
    std::vector<std::string> inputs = damaged(c.png, true);
    // Neither reads past the image data: a damaged or missing end is not looked at.
    inputs.push_back(c.png.substr(0, c.png.size() - 12));
    inputs.push_back(c.png.substr(0, c.png.size() - 1) + "x");
    inputs.push_back(c.png + "trailing bytes");
    for (const auto& input : inputs) {
      const auto full = size_of(decode_png(input));
      ASSERT_EQ(verify_png(input), full) << c.name << ", " << input.size() << " bytes";
    }
    EXPECT_EQ(verify_png(c.png), size_of(decode_png(c.png))) << c.name;
    EXPECT_TRUE(verify_png(c.png).has_value()) << c.name;
  }
}

TEST(VerifyJpeg, AcceptsExactlyWhatTheFullDecodeAccepts) {
  struct Case {
    const char* name;
    std::string jpeg;
  };
  const Case cases[] = {
      // Colour with subsampled chroma: the eighth-size decode scales each component
      // differently.
      {"baseline colour", write_jpeg(3, false)},
      // Coefficients arrive over several scans, each with its own checks.
      {"progressive colour", write_jpeg(3, true)},
      {"baseline grey", write_jpeg(1, false)},
  };
  for (const auto& c : cases) {
    std::vector<std::string> inputs = damaged(c.jpeg, false);
    // Scan data cut short with the end marker put back.
    inputs.push_back(c.jpeg.substr(0, c.jpeg.size() * 2 / 3) + "\xFF\xD9");
    for (const auto& input : inputs) {
      const auto full = size_of(decode_jpeg(input));
      ASSERT_EQ(verify_jpeg(input), full) << c.name << ", " << input.size() << " bytes";
    }
    EXPECT_EQ(verify_jpeg(c.jpeg), (Size{24, 18})) << c.name;
  }
}

// Samples at 16 bits, each 8-bit value v written as v * 257, so
// that the high byte and the rounded value are both v.
std::vector<png_byte> sixteen_bit(const std::vector<std::uint8_t>& samples) {
  std::vector<png_byte> wide;
  for (const std::uint8_t sample : samples) wide.insert(wide.end(), {sample, sample});
  return wide;
}

// RGBA pixels from 8-bit samples of the colour type's channels.
std::vector<std::uint8_t> as_rgba(const std::vector<std::uint8_t>& samples, int color_type) {
  const int channels = samples_per_pixel(color_type);
  std::vector<std::uint8_t> rgba;
  for (std::size_t at = 0; at < samples.size(); at += channels) {
    if (channels < 3) {
      rgba.insert(rgba.end(), {samples[at], samples[at], samples[at]});
    } else {
      rgba.insert(rgba.end(), {samples[at], samples[at + 1], samples[at + 2]});
    }
    rgba.push_back(channels % 2 == 0 ? samples[at + channels - 1] : 255);
  }
  return rgba;
}

TEST(DecodePng, ShowsSixteenBitSamplesAsViewersDo) {
  const std::vector<std::uint8_t> grey = {0, 26, 52, 128, 200, 255};
  const std::vector<std::uint8_t> lighter_grey = {0, 90, 124, 186, 228, 255};
  const std::vector<std::uint8_t> grey_alpha = {0,   255, 26,  128, 52,  7,
                                                128, 255, 200, 200, 255, 64};
  const std::vector<std::uint8_t> rgb = {0,  26, 52,  128, 200, 255, 100, 7,  0,
                                         26, 52, 128, 255, 255, 255, 13,  90, 181};
  const std::vector<std::uint8_t> rgba = {0,  26, 52,  255, 128, 200, 255, 128, 100, 7,  0,   7,
                                          26, 52, 128, 255, 255, 255, 255, 200, 13,  90, 181, 64};
  struct Case {
    const char* name;
    int color_type;
    ColourChunk colour;
    std::vector<std::uint8_t> samples;  // written at 16 bits
    std::vector<std::uint8_t> shown;    // the 8-bit samples a viewer shows for them
  };
  const Case cases[] = {
      // Without a word on their colour, 16-bit samples are sRGB as 8-bit ones are: a
      // viewer shows the same pixels as for the 8-bit file.
      {"grey, no colour chunk", PNG_COLOR_TYPE_GRAY, ColourChunk::None, grey, grey},
      {"grey with alpha, no colour chunk", PNG_COLOR_TYPE_GRAY_ALPHA, ColourChunk::None, grey_alpha,
       grey_alpha},
      {"RGB, no colour chunk", PNG_COLOR_TYPE_RGB, ColourChunk::None, rgb, rgb},
      // Alpha is not a colour: translucent pixels keep their samples.
      {"RGBA, no colour chunk", PNG_COLOR_TYPE_RGB_ALPHA, ColourChunk::None, rgba, rgba},
      // Files that name their colour decode as they say.
      {"RGB marked sRGB", PNG_COLOR_TYPE_RGB, ColourChunk::Srgb, rgb, rgb},
      {"RGBA with gamma 1/2.2", PNG_COLOR_TYPE_RGB_ALPHA, ColourChunk::Gamma22, rgba, rgba},
      // Linear light, as the file declares, is shown lighter.
      {"grey with gamma 1.0", PNG_COLOR_TYPE_GRAY, ColourChunk::LinearGamma, grey, lighter_grey},
  };
  for (const auto& c : cases) {
    const std::string png =
        write_png({c.color_type, 16, PNG_INTERLACE_NONE, c.colour}, 3, 2, sixteen_bit(c.samples));
    const auto decoded = decode_png(png);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded->pixels, as_rgba(c.shown, c.color_type)) << c.name;
  }
}

TEST(EncodePng, KeepsEveryPixelAndWritesNoMetadata) {
  struct Case {
    const char* name;
    Rgba image;
    png_byte colour_type;
  };
  Rgba one_translucent = pattern(40, 30, true);
  one_translucent.pixels[(29 * 40 + 39) * 4 + 3] = 254;
  const Case cases[] = {
      // Every alpha 255: the alpha channel is left out and comes back as 255.
      {"opaque", pattern(40, 30, true), PNG_COLOR_TYPE_RGB},
      // One pixel short of opaque, the last one: the alpha channel stays.
      {"one translucent pixel", one_translucent, PNG_COLOR_TYPE_RGB_ALPHA},
      {"alpha throughout", pattern(40, 30, false), PNG_COLOR_TYPE_RGB_ALPHA},
      {"one pixel", pattern(1, 1, true), PNG_COLOR_TYPE_RGB},
  };
  for (const auto& c : cases) {
    const auto png = encode_png(c.image);
    ASSERT_TRUE(png.has_value()) << c.name;
    EXPECT_EQ(static_cast<png_byte>((*png)[25]), c.colour_type) << c.name;
    EXPECT_EQ(chunk_types(*png), (std::vector<std::string>{"IHDR", "sRGB", "IDAT", "IEND"}))
        << c.name;
    const auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded->width, c.image.width) << c.name;
    EXPECT_EQ(decoded->height, c.image.height) << c.name;
    EXPECT_EQ(decoded->pixels, c.image.pixels) << c.name;
  }
  EXPECT_FALSE(encode_png(Rgba{2, 2, std::vector<std::uint8_t>(15)}).has_value());
}

}  // namespace
}  // namespace tarnwick::platform::image
