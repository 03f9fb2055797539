#pragma once
// Checks an image that comes from outside (the clipboard, a dropped file) and turns it
// into one complete PNG before it is stored as a capture; the same decoders tell the
// capture preview whether a stored file can be shown. The cheap checks (length,
// signature, declared size) all run before anything is decoded. Stateless; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::capture::image_input {

inline constexpr std::size_t kMaxEncodedBytes = 67'108'864;
inline constexpr std::uint32_t kMaxSide = 16384;
inline constexpr std::uint64_t kMaxPixels = 33'554'432;
// The largest PNG the preview check produces.
inline constexpr std::size_t kPreviewPngLimit = 67'108'864;

// Why an input was refused, in the order of its codes.
enum class ImageRefusal : std::uint8_t {
  Empty = 0,
  EncodedTooLarge = 1,
  UnsupportedType = 2,
  CorruptOrTruncated = 3,
  DimensionTooLarge = 4,
  DecodedTooLarge = 5,
};

enum class SourceKind : std::uint8_t { Png = 0, Jpeg = 1, Tiff = 2 };

struct PreparedImage {
  std::string png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SourceKind source = SourceKind::Png;
};

// What the dimension readers find: "image/png", "image/jpeg" or "image/tiff", and the
// size the header declares.
struct ImageHeader {
  std::string media_type;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const ImageHeader&) const = default;
};

support::Result<PreparedImage, ImageRefusal> normalize_image_input(std::string_view bytes);

// The size in a PNG's IHDR chunk: the signature, "IHDR" at offset 12 and non-zero
// big-endian width and height at offsets 16 and 20.
std::optional<ImageHeader> png_dimensions(std::string_view bytes);
std::optional<ImageHeader> jpeg_dimensions(std::string_view bytes);
std::optional<ImageHeader> tiff_dimensions(std::string_view bytes);

// Decodes bytes of the expected media type and size and encodes them as PNG; none when
// the data looks unfinished, does not decode, has another size, or the PNG is longer
// than `limit` (absent: no limit).
std::optional<std::string> browser_decode_as_png_with_limit(std::string_view bytes,
                                                            const ImageHeader& expected,
                                                            std::optional<std::size_t> limit);
// The decode succeeds with the preview's PNG limit.
bool browser_image_is_complete(std::string_view bytes, const ImageHeader& expected);
// The decode succeeds with no PNG limit.
bool browser_image_is_complete_with_limit(std::string_view bytes, const ImageHeader& expected);
// Decodes any of the three kinds, recognised by its leading bytes, and encodes it as
// PNG; no size comparison (the caller compares with the header it read).
std::optional<std::string> rasterize_as_png_with_limit(std::string_view bytes,
                                                       std::optional<std::size_t> limit);

}  // namespace tarnwick::capture::image_input
