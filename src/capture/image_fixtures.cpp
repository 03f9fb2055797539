/*
 * Produces small encoded PNG, JPEG and TIFF files as byte strings, all drawn from one computed
 * gradient, so equal arguments describe equal pixels. PNG is encoded in memory, JPEG goes through
 * the platform's fixture writer, and TIFF takes a detour through a temporary file that is read
 * back and removed.
 */
#include "src/capture/image_fixtures.hpp"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "platform/image/jpeg_fixture.hpp"

namespace tarnwick::capture::testing {
namespace {

// Rows are packed without padding; `channels` must be 3 or 4, as three bytes are written per
// pixel. The casts wrap at 256: x = 37 gives 259, stored as 3.
std::vector<std::uint8_t> gradient(std::uint32_t width, std::uint32_t height, int channels) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Widened first so that the product is not computed in 32 bits. With width 10 and 4
      // channels, pixel (3, 2) starts at (2 * 10 + 3) * 4 = 92.
      std::size_t at = (std::size_t{y} * width + x) * channels;
      pixels[at] = static_cast<std::uint8_t>(x * 7);
      pixels[at + 1] = static_cast<std::uint8_t>(y * 5);
      pixels[at + 2] = 128;
      if (channels == 4) pixels[at + 3] = 255;
    }
  }
  return pixels;
}

}  // namespace

std::string make_png(std::uint32_t width, std::uint32_t height) {
  // libpng's own defaults (every filter tried, zlib level 6), as other programs write.
  const std::vector<std::uint8_t> pixels = gradient(width, height, 4);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = width;
  png.height = height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A macro that takes the struct itself, not its address; it encodes without a buffer to learn
  // the size.
  if (!png_image_write_get_memory_size(png, size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("libpng could not write the fixture");
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
    throw std::runtime_error("libpng could not write the fixture");
  }
  // The write stores the number of bytes it produced in `size`, so the string is cut to that.
  bytes.resize(size);
  return bytes;
}

std::string make_jpeg(std::uint32_t width, std::uint32_t height) {
  return platform::image::testing::write_jpeg(width, height, 3, false, gradient(width, height, 3));
}

std::string make_tiff(std::uint32_t width, std::uint32_t height, ByteOrder order) {
  // A writable array, because mkstemp replaces the X's in place. The descriptor is closed since
  // TIFFOpen opens the path itself.
  char path[] = "/tmp/tarnwick-tiff-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) throw std::runtime_error("no temporary file for the TIFF fixture");
  close(fd);
  // The "l" or "b" after "w" forces the file's byte order, whatever the host's is.
  TIFF* tiff = TIFFOpen(path, order == ByteOrder::Little ? "wl" : "wb");
  if (tiff == nullptr) throw std::runtime_error("libtiff could not write the fixture");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Puts the whole image into a single strip.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
  auto pixels = gradient(width, height, 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    TIFFWriteScanline(tiff, pixels.data() + std::size_t{y} * width * 3, y, 0);
  }
  // Closing flushes the data and writes the directory, so it must come before the file is read
  // back.
  TIFFClose(tiff);
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  return bytes;
}

}  // namespace tarnwick::capture::testing
