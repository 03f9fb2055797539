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
#include <new>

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
  Rgba image;  // the pixels, or one row of them when only checking
};

enum class JpegScale { Full, Eighth };

// Decodes the whole file; at an eighth of the size only the last output row is kept, and
// the image's size is the full size the frame declares.
bool read_jpeg(JpegRead& read, std::string_view bytes, JpegScale scale) {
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
  if (scale == JpegScale::Eighth) {
    read.info.scale_num = 1;
    read.info.scale_denom = 8;
  }
  jpeg_start_decompress(&read.info);
  const std::size_t stride = std::size_t{read.info.output_width} * 4;
  const bool keep = scale == JpegScale::Full;
  read.image.width = read.info.image_width;
  read.image.height = read.info.image_height;
  read.image.pixels.resize(keep ? stride * read.info.output_height : stride);
  while (read.info.output_scanline < read.info.output_height) {
    JSAMPROW row = read.image.pixels.data() + (keep ? stride * read.info.output_scanline : 0);
    jpeg_read_scanlines(&read.info, &row, 1);
  }
  jpeg_finish_decompress(&read.info);
  return !read.failure.warned;
}

// libpng reports an error through this; it must not return.
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings are ordinary answers about outside data.
void png_note(png_structp, png_const_charp) {}

struct PngSource {
  std::string_view bytes;
  std::size_t offset = 0;
};

void png_read_from(png_structp png, png_bytep out, png_size_t size) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (size > source->bytes.size() - source->offset) png_error(png, "read past the end");
  std::memcpy(out, source->bytes.data() + source->offset, size);
  source->offset += size;
}

// As JpegRead: what must survive libpng's longjmp.
struct PngCheck {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source;
  std::vector<png_byte> row;
  Size size;

  ~PngCheck() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Reads every row (every pass of an interlaced image) into one row buffer, as the
// simplified reader of decode_png does: benign errors are warnings, and nothing after
// the image data is read.
bool read_png_rows(PngCheck& check) {
  if (setjmp(png_jmpbuf(check.png)) != 0) return false;
  png_set_benign_errors(check.png, 1);
  png_set_read_fn(check.png, &check.source, png_read_from);
  png_read_info(check.png, check.info);
  check.size = {png_get_image_width(check.png, check.info),
                png_get_image_height(check.png, check.info)};
  if (!within_bounds(check.size.width, check.size.height)) return false;
  const int passes = png_set_interlace_handling(check.png);
  png_read_update_info(check.png, check.info);
  check.row.resize(png_get_rowbytes(check.png, check.info));
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < check.size.height; ++y) {
      png_read_row(check.png, check.row.data(), nullptr);
    }
  }
  return true;
}

struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string bytes;

  ~PngWrite() { png_destroy_write_struct(&png, &info); }
};

void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    write->bytes.append(reinterpret_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  // Outside the handler: libpng's error leaves by longjmp.
  if (!appended) png_error(png, "out of memory");
}

void png_flush_nothing(png_structp) {}

bool write_png_rows(PngWrite& write, const Rgba& image, bool opaque) {
  if (setjmp(png_jmpbuf(write.png)) != 0) return false;
  png_set_write_fn(write.png, &write, png_append, png_flush_nothing);
  png_set_IHDR(write.png, write.info, image.width, image.height, 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  // Chosen by measurement on 4K screenshots, gradients and photographs: level 1 with one
  // cheap filter writes several times faster than the defaults (every filter tried on each
  // row, level 6), and Up keeps flat areas, text and gradients small; the file decodes
  // faster too (no Paeth rows).
  png_set_compression_level(write.png, 1);
  png_set_filter(write.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  // The pixels' colour space, the one chunk beside the image itself.
  png_set_sRGB(write.png, write.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(write.png, write.info);
  if (opaque) png_set_filler(write.png, 0, PNG_FILLER_AFTER);  // drops the alpha byte
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // libpng does not write through the row pointer.
    png_write_row(write.png, const_cast<png_bytep>(image.pixels.data() + stride * y));
  }
  png_write_end(write.png, nullptr);
  return true;
}

bool fully_opaque(const Rgba& image) {
  for (std::size_t at = 3; at < image.pixels.size(); at += 4) {
    if (image.pixels[at] != 0xFF) return false;
  }
  return true;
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
  // 16-bit samples without a gAMA or sRGB chunk are sRGB, as browsers and viewers show them
  // and as 8-bit samples are; the simplified reader would otherwise take them as linear
  // light and brighten them. A file that names its colour keeps it. Set here: reading the
  // header sets the flags.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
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
  bool ok = read_jpeg(*read, bytes, JpegScale::Full);
  jpeg_destroy_decompress(&read->info);
  if (!ok) return std::nullopt;
  return std::move(read->image);
}

std::optional<Size> verify_jpeg(std::string_view bytes) {
  auto read = std::make_unique<JpegRead>();
  bool ok = read_jpeg(*read, bytes, JpegScale::Eighth);
  jpeg_destroy_decompress(&read->info);
  if (!ok) return std::nullopt;
  return Size{read->image.width, read->image.height};
}

std::optional<Size> verify_png(std::string_view bytes) {
  PngCheck check;
  check.source.bytes = bytes;
  check.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_note);
  if (check.png == nullptr) return std::nullopt;
  check.info = png_create_info_struct(check.png);
  if (check.info == nullptr || !read_png_rows(check)) return std::nullopt;
  return check.size;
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
  PngWrite write;
  write.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_note);
  if (write.png == nullptr) return std::nullopt;
  write.info = png_create_info_struct(write.png);
  if (write.info == nullptr || !write_png_rows(write, image, fully_opaque(image))) {
    return std::nullopt;
  }
  return std::move(write.bytes);
}

}  // namespace tarnwick::platform::image
