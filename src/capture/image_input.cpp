/*
 * Reads the size a PNG, JPEG or TIFF header declares, holds it against the side and pixel limits,
 * and only then decodes the bytes and encodes their pixels as a new PNG. normalize_image_input
 * drives that path and afterwards puts its own output through the same header, limit and
 * completeness checks. PNG and JPEG take the decode that compares the result with the header; TIFF
 * takes the one that does not, so the driver compares the sizes itself.
 */
#include "src/capture/image_input.hpp"

#include "platform/image/image_codec.hpp"

namespace tarnwick::capture::image_input {
namespace {

namespace codec = platform::image;

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The caller must have checked that at + 1 lies inside the data, since indexing a string_view
// checks nothing. The casts keep a byte of 0x80 or more from being sign-extended where char is
// signed.
std::uint32_t be16(std::string_view bytes, std::size_t at) {
  return (std::uint32_t{static_cast<std::uint8_t>(bytes[at])} << 8) |
         static_cast<std::uint8_t>(bytes[at + 1]);
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  return (be16(bytes, at) << 16) | be16(bytes, at + 2);
}

// The size a PNG's first chunk declares, when the leading 24 bytes are a PNG header.
std::optional<ImageHeader> png_header(std::string_view bytes) {
  // The length test has to come first: it keeps substr from throwing and both be32 reads, the last
  // of which ends at byte 23, in range.
  if (bytes.size() < 24 || !bytes.starts_with(kPngSignature) || bytes.substr(12, 4) != "IHDR") {
    return std::nullopt;
  }
  std::uint32_t width = be32(bytes, 16);
  std::uint32_t height = be32(bytes, 20);
  if (width == 0 || height == 0) return std::nullopt;
  return ImageHeader{"image/png", width, height};
}

// The sides are tested first, so the product is at most 16384 x 16384 and cannot overflow. Both
// limits are inclusive: 16384 x 2048 is exactly kMaxPixels and passes, 16384 x 2049 does not.
std::optional<ImageRefusal> size_refusal(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxSide || height > kMaxSide) return ImageRefusal::DimensionTooLarge;
  if (width * height > kMaxPixels) return ImageRefusal::DecodedTooLarge;
  return std::nullopt;
}

// C4, C8 and CC lie inside the range but start Huffman tables, a reserved segment and
// arithmetic-coding conditioning, none of which holds a size.
bool is_sof(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Whether the bytes look finished, by media type, before any decoder sees them.
bool looks_complete(std::string_view bytes, std::string_view media_type) {
  if (media_type == "image/jpeg") return bytes.size() >= 2 && bytes.ends_with("\xFF\xD9");
  if (media_type == "image/png") {
    if (bytes.size() < 12) return false;
    auto found = bytes.find("IEND", 4);
    // The type must be followed by its four CRC bytes, hence 8. The length test above keeps the
    // subtraction from wrapping.
    return found != std::string_view::npos && found <= bytes.size() - 8;
  }
  // A TIFF has no closing mark to look for, so it is left to the decoder.
  return true;
}

std::optional<codec::Rgba> decode_by_signature(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return codec::decode_png(bytes);
  if (bytes.starts_with("\xFF\xD8")) return codec::decode_jpeg(bytes);
  // The lengths are spelled out because both marks contain a zero byte, at which a plain literal
  // would end.
  if (bytes.starts_with(std::string_view("II*\0", 4)) ||
      bytes.starts_with(std::string_view("MM\0*", 4))) {
    return codec::decode_tiff(bytes);
  }
  return std::nullopt;
}

// The size the bytes decode to completely, without keeping their pixels.
std::optional<codec::Size> decoded_size(std::string_view bytes) {
  if (bytes.starts_with(kPngSignature)) return codec::verify_png(bytes);
  if (bytes.starts_with("\xFF\xD8")) return codec::verify_jpeg(bytes);
  // Only a TIFF can still succeed here; it is decoded in full and its pixels are dropped on
  // return.
  auto image = decode_by_signature(bytes);
  if (!image) return std::nullopt;
  return codec::Size{image->width, image->height};
}

std::optional<std::string> encode_within(const codec::Rgba& image,
                                         std::optional<std::size_t> limit) {
  auto png = codec::encode_png(image);
  if (!png || (limit && png->size() > *limit)) return std::nullopt;
  return png;
}

}  // namespace

support::Result<PreparedImage, ImageRefusal> normalize_image_input(std::string_view bytes) {
  using support::unexpected;
  if (bytes.empty()) return unexpected(ImageRefusal::Empty);
  if (bytes.size() > kMaxEncodedBytes) return unexpected(ImageRefusal::EncodedTooLarge);

  std::optional<ImageHeader> header;
  SourceKind kind;
  if (bytes.size() >= 8 && bytes.starts_with(kPngSignature)) {
    kind = SourceKind::Png;
    header = png_header(bytes);
  } else if (bytes.size() == 1) {
    return unexpected(ImageRefusal::UnsupportedType);
  } else if (bytes.starts_with("\xFF\xD8")) {
    kind = SourceKind::Jpeg;
    header = jpeg_dimensions(bytes);
  } else if (bytes.size() >= 4 && (bytes.starts_with(std::string_view("II*\0", 4)) ||
                                   bytes.starts_with(std::string_view("MM\0*", 4)))) {
    kind = SourceKind::Tiff;
    header = tiff_dimensions(bytes);
  } else {
    return unexpected(ImageRefusal::UnsupportedType);
  }
  // A known signature with an unreadable header counts as corrupt, not as an unsupported type.
  if (!header) return unexpected(ImageRefusal::CorruptOrTruncated);
  if (auto refusal = size_refusal(header->width, header->height)) return unexpected(*refusal);

  auto png = kind == SourceKind::Tiff
                 ? rasterize_as_png_with_limit(bytes, std::nullopt)
                 : browser_decode_as_png_with_limit(bytes, *header, std::nullopt);
  if (!png) return unexpected(ImageRefusal::CorruptOrTruncated);

  // The size is read back from the new PNG, so the width and height returned describe the bytes
  // that are returned. The limits are applied again because a TIFF may decode to another size than
  // its directory declared.
  auto produced = png_header(*png);
  if (!produced) return unexpected(ImageRefusal::CorruptOrTruncated);
  if (auto refusal = size_refusal(produced->width, produced->height)) return unexpected(*refusal);
  if (kind == SourceKind::Tiff &&
      (produced->width != header->width || produced->height != header->height)) {
    return unexpected(ImageRefusal::CorruptOrTruncated);
  }
  if (!browser_image_is_complete_with_limit(*png, *produced)) {
    return unexpected(ImageRefusal::CorruptOrTruncated);
  }
  return PreparedImage{std::move(*png), produced->width, produced->height, kind};
}

std::optional<ImageHeader> jpeg_dimensions(std::string_view bytes) {
  if (bytes.size() <= 3 || !bytes.starts_with("\xFF\xD8")) return std::nullopt;
  std::size_t at = 2;
  // At the top of each round `at` stands where a marker's FF must be. Every branch that stays in
  // the loop moves forward, so the walk ends.
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
    if (at + 1 >= bytes.size()) return std::nullopt;
    auto marker = static_cast<std::uint8_t>(bytes[at + 1]);
    if (marker == 0xFF) {
      at += 1;  // a fill byte
    } else if ((marker >= 0xD0 && marker <= 0xD9) || marker == 0x01) {
      at += 2;
    } else if (marker == 0xDA) {
      return std::nullopt;  // scan data before any frame header
    } else if (is_sof(marker)) {
      // Nine bytes reach the end of the width: FF, marker, two of length, one of precision, two of
      // height, two of width. Height comes first.
      if (at + 9 > bytes.size()) return std::nullopt;
      std::uint32_t height = be16(bytes, at + 5);
      std::uint32_t width = be16(bytes, at + 7);
      if (width == 0 || height == 0) return std::nullopt;
      return ImageHeader{"image/jpeg", width, height};
    } else {
      if (at + 4 > bytes.size()) return std::nullopt;
      std::uint32_t length = be16(bytes, at + 2);
      // The length counts its own two bytes. With FF E0 00 04 at offset 2, the next marker is at 2
      // + 2 + 4 = 8; a length past the end just ends the loop.
      if (length < 2) return std::nullopt;
      at += 2 + length;
    }
  }
  return std::nullopt;
}

std::optional<ImageHeader> tiff_dimensions(std::string_view bytes) {
  if (bytes.size() <= 3 || bytes[0] != bytes[1]) return std::nullopt;
  const bool little = bytes[0] == 'I';
  if (!little && bytes[0] != 'M') return std::nullopt;
  // Neither reader checks bounds, so each use below follows a size test that covers it.
  auto u16 = [&](std::size_t at) -> std::uint32_t {
    auto lo = static_cast<std::uint8_t>(bytes[at]);
    auto hi = static_cast<std::uint8_t>(bytes[at + 1]);
    return little ? (std::uint32_t{hi} << 8 | lo) : (std::uint32_t{lo} << 8 | hi);
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
  };
  if (u16(2) != 42 || bytes.size() <= 7) return std::nullopt;
  // Held in 64 bits so that adding to an offset near 4 GiB cannot wrap past the size test.
  const std::uint64_t directory = u32(4);
  if (directory + 2 > bytes.size()) return std::nullopt;
  const std::uint32_t count = u16(directory);
  if (count > 4096) return std::nullopt;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  // Entries are 12 bytes: tag, type, count, value. Tag 256 is the width and 257 the height; when
  // one repeats, the last wins.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = directory + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > bytes.size()) return std::nullopt;
    const std::uint32_t tag = u16(entry);
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t type = u16(entry + 2);
    if (u32(entry + 4) != 1 || (type != 3 && type != 4)) return std::nullopt;
    // A short value sits in the first two bytes of the value field, in file order.
    const std::uint32_t value = type == 3 ? u16(entry + 8) : u32(entry + 8);
    (tag == 256 ? width : height) = value;
  }
  // A zero is passed on here, but normalize_image_input cannot accept it, because png_header
  // refuses a zero size in the PNG produced.
  if (!width || !height) return std::nullopt;
  return ImageHeader{"image/tiff", *width, *height};
}

std::optional<ImageHeader> png_dimensions(std::string_view bytes) { return png_header(bytes); }

std::optional<std::string> browser_decode_as_png_with_limit(std::string_view bytes,
                                                            const ImageHeader& expected,
                                                            std::optional<std::size_t> limit) {
  if (!looks_complete(bytes, expected.media_type)) return std::nullopt;
  auto image = decode_by_signature(bytes);
  if (!image || image->width != expected.width || image->height != expected.height) {
    return std::nullopt;
  }
  return encode_within(*image, limit);
}

bool browser_image_is_complete(std::string_view bytes, const ImageHeader& expected) {
  return browser_decode_as_png_with_limit(bytes, expected, kPreviewPngLimit).has_value();
}

bool browser_image_is_complete_with_limit(std::string_view bytes, const ImageHeader& expected) {
  // With no limit the PNG a decode would produce is never looked at: decoding completely
  // at the expected size is the whole answer, and encoding again would double the cost.
  if (!looks_complete(bytes, expected.media_type)) return false;
  // A failed decode gives an empty optional, which equals no Size, so it also answers false.
  return decoded_size(bytes) == codec::Size{expected.width, expected.height};
}

std::optional<std::string> rasterize_as_png_with_limit(std::string_view bytes,
                                                       std::optional<std::size_t> limit) {
  auto image = decode_by_signature(bytes);
  if (!image) return std::nullopt;
  return encode_within(*image, limit);
}

}  // namespace tarnwick::capture::image_input
