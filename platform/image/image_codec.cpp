#include "platform/image/image_codec.hpp"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <png.h>
#include <tiffio.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>

namespace tarnwick::platform::image {
namespace {

// libjpeg may use at most this much working memory beyond the output rows.
constexpr long kJpegMemoryLimit = 256L * 1024 * 1024;

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool warned = false;
};

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  std::longjmp(failure->jump, 1);
}

// Level -1 is a warning about the data itself: corrupt or cut short.
void jpeg_note(j_common_ptr info, int level) {
  if (level < 0) reinterpret_cast<JpegFailure*>(info->err)->warned = true;
}

// Every local whose value must survive the longjmp lives outside the function that
// calls setjmp, in this record.
struct JpegRead {
  jpeg_decompress_struct info{};
  JpegFailure failure{};
  Rgba image;
};

bool read_jpeg(JpegRead& read, std::string_view bytes) {
  read.info.err = jpeg_std_error(&read.failure.manager);
  read.failure.manager.error_exit = jpeg_fail;
  read.failure.manager.emit_message = jpeg_note;
  if (setjmp(read.failure.jump) != 0) return false;
  jpeg_create_decompress(&read.info);
  read.info.mem->max_memory_to_use = kJpegMemoryLimit;
  jpeg_mem_src(&read.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&read.info, TRUE) != JPEG_HEADER_OK) return false;
  if (!within_bounds(read.info.image_width, read.info.image_height)) return false;
  read.info.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&read.info);
  read.image.width = read.info.output_width;
  read.image.height = read.info.output_height;
  const std::size_t stride = std::size_t{read.image.width} * 4;
  read.image.pixels.resize(stride * read.image.height);
  while (read.info.output_scanline < read.info.output_height) {
    JSAMPROW row = read.image.pixels.data() + stride * read.info.output_scanline;
    jpeg_read_scanlines(&read.info, &row, 1);
  }
  jpeg_finish_decompress(&read.info);
  return !read.failure.warned;
}

// libtiff reads from memory through these callbacks.
struct TiffSource {
  std::string_view bytes;
  toff_t offset = 0;
};

tmsize_t tiff_read(thandle_t handle, void* buffer, tmsize_t size) {
  auto* source = static_cast<TiffSource*>(handle);
  if (size <= 0 || source->offset >= source->bytes.size()) return 0;
  auto count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                       source->bytes.size() - source->offset);
  std::memcpy(buffer, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return -1; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  std::uint64_t base = whence == SEEK_CUR   ? source->offset
                       : whence == SEEK_END ? source->bytes.size()
                                            : 0;
  source->offset = base + offset;
  return source->offset;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }

// libtiff's default handlers print to standard error; a bad file is an ordinary
// answer here, so they are silenced once for the process.
void silence_tiff() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Whether every strip (or tile) the file names lies inside the file. A file of a few
// hundred bytes may declare an image of millions of pixels whose data is missing; such a
// file cannot decode, and is refused before a raster of that size is made for it.
bool striles_inside(TIFF* tiff, std::uint64_t file_size) {
  const std::uint32_t count =
      TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  if (count == 0) return false;
  for (std::uint32_t strile = 0; strile < count; ++strile) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tiff, strile, &error);
    if (error != 0) return false;
    const std::uint64_t length = TIFFGetStrileByteCountWithErr(tiff, strile, &error);
    if (error != 0 || length == 0 || offset > file_size || length > file_size - offset) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool within_bounds(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

std::optional<Rgba> decode_png(std::string_view bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  if (!within_bounds(png.width, png.height)) {
    png_image_free(&png);
    return std::nullopt;
  }
  png.format = PNG_FORMAT_RGBA;
  Rgba image{png.width, png.height, {}};
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  return image;
}

std::optional<Rgba> decode_jpeg(std::string_view bytes) {
  auto read = std::make_unique<JpegRead>();
  bool ok = read_jpeg(*read, bytes);
  jpeg_destroy_decompress(&read->info);
  if (!ok) return std::nullopt;
  return std::move(read->image);
}

std::optional<Rgba> decode_tiff(std::string_view bytes) {
  silence_tiff();
  TiffSource source{bytes};
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("memory", "rm", &source, tiff_read,
                                                        tiff_write, tiff_seek, tiff_close,
                                                        tiff_size, nullptr, nullptr));
  if (!tiff) return std::nullopt;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
      !within_bounds(width, height) || !striles_inside(tiff.get(), bytes.size())) {
    return std::nullopt;
  }
  std::vector<std::uint32_t> raster(std::size_t{width} * height);
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1) !=
      1) {
    return std::nullopt;
  }
  Rgba image{width, height, {}};
  image.pixels.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    image.pixels[i * 4] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
    image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
  }
  return image;
}

std::optional<std::string> encode_png(const Rgba& image) {
  if (image.pixels.size() != std::size_t{image.width} * image.height * 4) return std::nullopt;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace tarnwick::platform::image
