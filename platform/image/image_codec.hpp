#pragma once
// Decoding PNG, JPEG and TIFF bytes into RGBA pixels, checking that PNG and JPEG bytes
// decode completely without keeping their pixels, and encoding RGBA pixels as PNG,
// through libpng, libjpeg and libtiff. The input is outside data: every decoder refuses
// an image whose declared size is over the bounds below before it allocates pixels, and
// a decoder error (libjpeg's error exit, libpng's error, a libtiff error) gives no
// result instead of ending the process. Stateless; any thread, in parallel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform::image {

// The largest image the decoders accept: 16384 pixels a side, 32 Mi pixels in all
// (128 MiB of RGBA).
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 33'554'432;

// Pixels in rows from the top, four bytes a pixel (red, green, blue, alpha).
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const Size&) const = default;
};

// 16-bit samples without a gAMA or sRGB chunk are read as sRGB, as viewers show them.
std::optional<Rgba> decode_png(std::string_view bytes);
// Refuses data the library finds corrupt or cut short (it would otherwise fill the
// missing rows with grey and call that a success).
std::optional<Rgba> decode_jpeg(std::string_view bytes);
// The first image of the file.
std::optional<Rgba> decode_tiff(std::string_view bytes);

// The size of the image when decode_png would decode the bytes, else none: the same
// reading of every row, one row at a time, without an image's worth of pixels.
std::optional<Size> verify_png(std::string_view bytes);
// The size of the image when decode_jpeg would decode the bytes, else none. The scan is
// decoded at an eighth of the size: libjpeg still reads every coefficient, and so meets
// corrupt or missing data as at full size, but skips most of the transform and colour work.
std::optional<Size> verify_jpeg(std::string_view bytes);

// Whether the pixels fit the bounds; the decoders check this before allocating.
bool within_bounds(std::uint64_t width, std::uint64_t height);

// A complete PNG of the pixels, written for speed (zlib level 1, the Up filter on every
// row), with no metadata but the sRGB colour space: 8-bit RGB when every pixel is opaque, 8-bit
// RGBA otherwise, so it decodes to the same RGBA pixels either way. None when the library fails.
std::optional<std::string> encode_png(const Rgba& image);

}  // namespace tarnwick::platform::image
