/*
 * Runs one libjpeg compression from setup to finish into a buffer the library allocates, then
 * copies the bytes into a string and frees that buffer.
 */
#include "platform/image/jpeg_fixture.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on

#include <cstdlib>

namespace tarnwick::platform::image::testing {

std::string write_jpeg(std::uint32_t width, std::uint32_t height, int components, bool progressive,
                       const std::vector<std::uint8_t>& pixels) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so it has to be set first; the progressive script in
  // turn builds on the defaults.
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  const std::size_t row_bytes = std::size_t{width} * components;
  while (info.next_scanline < info.image_height) {
    // libjpeg reads the rows only; its interface predates const.
    JSAMPROW row = const_cast<std::uint8_t*>(pixels.data()) + info.next_scanline * row_bytes;
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing flushes the last bytes and sets buffer and size to their final values, so neither is
  // read before this. Destroying info does not free the buffer.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

}  // namespace tarnwick::platform::image::testing
