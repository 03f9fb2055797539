/*
 * Checks the image input code with three kinds of data: files written by the real libraries,
 * headers built byte by byte, and good files damaged in one chosen place. Most tests walk a table
 * of named cases and print the name when a check fails. The helpers that damage a file leave the
 * rest of it intact, so that a refusal can be traced to one step, such as the header reader, the
 * end check or the decoder. Outputs are decoded again with the platform codec instead of being
 * judged by the sizes reported.
 */
#include "src/capture/image_input.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image_codec.hpp"
#include "src/capture/image_fixtures.hpp"

namespace tarnwick::capture::image_input {
namespace {

using testing::ByteOrder;
using testing::make_jpeg;
using testing::make_png;
using testing::make_tiff;

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// Big-endian, as PNG stores its numbers: i = 0 takes the top eight bits. 16385 becomes 00 00 40
// 01.
std::string be32_text(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (24 - 8 * i));
  return out;
}

// A PNG signature and IHDR declaring the size, followed by nothing decodable.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  // The chunk length 0x0d is the 13 data bytes of IHDR: two sizes of four bytes and the five that
  // follow them here, which start with bit depth 8 and colour type 6 (RGBA). The sizes end at byte
  // 24, just enough for png_dimensions, so the header is accepted and the refusal is left to the
  // size limits or to the decoder.
  return kPngSignature + std::string("\0\0\0\x0dIHDR", 8) + be32_text(width) + be32_text(height) +
         std::string("\x08\x06\0\0\0", 5);
}

// The JPEG with its final end-of-image marker removed.
std::string without_end_marker(std::string jpeg) {
  // The marker is the last two bytes, FF D9. The string must hold at least two, or the new size
  // would wrap.
  jpeg.resize(jpeg.size() - 2);
  return jpeg;
}

// A JPEG whose first segment after the start is a start-of-scan.
std::string scan_before_frame() {
  std::string jpeg = make_jpeg(8, 8);
  // substr(2) drops the original FF D8, since the inserted bytes bring their own. The real frame
  // and the end marker are still in the file, but jpeg_dimensions stops at the FF DA before it
  // reaches them.
  return std::string("\xFF\xD8\xFF\xDA\x00\x08", 6) + jpeg.substr(2);
}

// Turns the rows-per-strip entry of a little-endian TIFF (which follows the size
// entries) into a second width entry declaring `width`: the directory reader takes the
// last width it meets, libtiff the first, so the decoded image disagrees with the header.
std::string tiff_with_second_width(std::string tiff, std::uint16_t width) {
  // Reads little-endian only, so the file passed in must start with II.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint8_t>(tiff[at]) | static_cast<std::uint8_t>(tiff[at + 1]) << 8;
  };
  // Bytes 4 to 7 of the header hold the directory's offset; its first two bytes are the number of
  // entries, and the entries follow.
  std::size_t directory = u16(4) | static_cast<std::size_t>(u16(6)) << 16;
  for (int i = 0; i < u16(directory); ++i) {
    std::size_t entry = directory + 2 + i * 12;
    if (u16(entry) != 278) continue;
    // 256 is 0x0100, stored low byte first as 00 01.
    tiff[entry] = 0x00;
    tiff[entry + 1] = 0x01;  // tag 256
    // Only the low half of the value field is written, so 13 becomes 0D 00. The entry keeps its
    // type, its count and the upper half of the field, and the directory reader accepts it only if
    // that type is 3 or 4 and that count is 1.
    tiff[entry + 8] = static_cast<char>(width & 0xFF);
    tiff[entry + 9] = static_cast<char>(width >> 8);
  }
  return tiff;
}

// The bytes are a std::string and not a C string, so that cases built with an explicit length keep
// their zero bytes.
struct RefusalCase {
  const char* name;
  std::string bytes;
  ImageRefusal refusal;
};

// Each row pins the code as well as the refusal, which also pins the order of the checks: a file
// over the byte limit is refused for its length before its signature is looked at, and an
// oversized header before the missing data is decoded.
TEST(NormalizeImageInput, RefusesEachBadInputWithItsCode) {
  std::string png = make_png(10, 6);
  // The last 12 bytes are the whole IEND chunk: length, type and CRC. With them put back the file
  // passes the end check, so the gap in the middle has to be found by the decoder.
  std::string cut_png = png.substr(0, png.size() / 2) + png.substr(png.size() - 12);
  // Several rows sit right on a boundary. The signature followed by IHDR is 12 bytes, short of the
  // 24 a header needs. The JPEG frame with side 0x4001 = 16385 is 11 bytes, exactly what the
  // reader asks for with the frame at offset 2. The patched TIFF declares width 13 but decodes to
  // 12, so it fails only at the comparison after decoding.
  const RefusalCase cases[] = {
      {"empty", "", ImageRefusal::Empty},
      {"one byte over the size limit", std::string(kMaxEncodedBytes + 1, '\x89'),
       ImageRefusal::EncodedTooLarge},
      {"exactly the size limit is examined", std::string(kMaxEncodedBytes, 'x'),
       ImageRefusal::UnsupportedType},
      {"one byte", "\xFF", ImageRefusal::UnsupportedType},
      {"one PNG byte", "\x89", ImageRefusal::UnsupportedType},
      {"seven bytes of the PNG signature", kPngSignature.substr(0, 7),
       ImageRefusal::UnsupportedType},
      {"two foreign bytes", "AB", ImageRefusal::UnsupportedType},
      {"a GIF", "GIF89a\x01\x00\x01\x00", ImageRefusal::UnsupportedType},
      {"three JPEG bytes", "\xFF\xD8\xFF", ImageRefusal::CorruptOrTruncated},
      {"a PNG signature without a header", kPngSignature + "IHDR",
       ImageRefusal::CorruptOrTruncated},
      {"a PNG of width 0", png_header_only(0, 4), ImageRefusal::CorruptOrTruncated},
      {"a PNG cut in its image data", cut_png, ImageRefusal::CorruptOrTruncated},
      {"a side of 16385", png_header_only(16385, 1), ImageRefusal::DimensionTooLarge},
      {"16384 x 2049 pixels", png_header_only(16384, 2049), ImageRefusal::DecodedTooLarge},
      // Within every limit, so the refusal comes from decoding the missing data.
      {"16384 x 2048 pixels pass the size checks", png_header_only(16384, 2048),
       ImageRefusal::CorruptOrTruncated},
      {"a JPEG without its end marker", without_end_marker(make_jpeg(16, 8)),
       ImageRefusal::CorruptOrTruncated},
      {"a JPEG with its scan before any frame", scan_before_frame(),
       ImageRefusal::CorruptOrTruncated},
      {"a JPEG side of 16385 in its frame",
       std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x01\x40\x01", 11),
       ImageRefusal::DimensionTooLarge},
      {"a TIFF whose directory disagrees with its image",
       tiff_with_second_width(make_tiff(12, 5, ByteOrder::Little), 13),
       ImageRefusal::CorruptOrTruncated},
      {"a TIFF header without a directory", std::string("II*\0\x08\0\0\0", 8),
       ImageRefusal::CorruptOrTruncated},
  };
  for (const auto& c : cases) {
    auto result = normalize_image_input(c.bytes);
    // This has to stop the test, because error() may only be read when there is no value.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.refusal) << c.name;
  }
}

TEST(NormalizeImageInput, TurnsEachKindIntoACompletePng) {
  struct Case {
    const char* name;
    std::string bytes;
    SourceKind kind;
  };
  const Case cases[] = {
      {"PNG", make_png(10, 6), SourceKind::Png},
      {"JPEG", make_jpeg(17, 9), SourceKind::Jpeg},
      {"little-endian TIFF", make_tiff(12, 5, ByteOrder::Little), SourceKind::Tiff},
      {"big-endian TIFF", make_tiff(3, 20, ByteOrder::Big), SourceKind::Tiff},
  };
  for (const auto& c : cases) {
    auto result = normalize_image_input(c.bytes);
    ASSERT_TRUE(result.has_value()) << c.name;
    EXPECT_EQ(result->source, c.kind) << c.name;
    // The stored PNG is decoded independently, so the reported size is compared with real pixels
    // and not with another reading of the same header.
    auto decoded = platform::image::decode_png(result->png);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(decoded->width, result->width) << c.name;
    EXPECT_EQ(decoded->height, result->height) << c.name;
  }
  // Width and height differ widely here, so a swap of the two would show.
  auto tiff = normalize_image_input(make_tiff(3, 20, ByteOrder::Big));
  EXPECT_EQ(tiff->width, 3u);
  EXPECT_EQ(tiff->height, 20u);
}

// The inverse of be32_text. The cast stops bytes of 0x80 and above from being sign-extended into
// the higher bits.
std::uint32_t be32_at(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The PNG with a text chunk and a time chunk put before its image data.
std::string with_metadata(const std::string& png) {
  // Type and data come as one string because the CRC covers both, while the length field counts
  // the data alone, hence the minus 4. The 18-byte text argument gets a length of 14.
  auto chunk = [](std::string type_and_data) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()), type_and_data.size()));
    return be32_text(type_and_data.size() - 4) + type_and_data + be32_text(crc);
  };
  // The signature takes 8 bytes; length, type and CRC take 12, and the IHDR data 13, so the new
  // chunks go in at offset 33, directly behind the header.
  const std::size_t after_header = 8 + 12 + be32_at(png, 8);
  return png.substr(0, after_header) + chunk(std::string("tEXtAuthor\0someone", 18)) +
         chunk(std::string("tIME\x07\xE8\x05\x11\x0C\x22\x38", 11)) + png.substr(after_header);
}

// Starts behind the 8-byte signature and steps over each chunk by its data length plus 12 for
// length, type and CRC. An IHDR of 13 bytes at offset 8 leads to the next chunk at 33. The loop
// condition keeps the length and type reads inside the data.
std::vector<std::string> chunk_types(const std::string& png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size(); at += 12 + be32_at(png, at)) {
    types.push_back(png.substr(at + 4, 4));
  }
  return types;
}

// Opaque and translucent pixels.
platform::image::Rgba translucent_pattern(std::uint32_t width, std::uint32_t height) {
  platform::image::Rgba image{width, height, {}};
  // Starting with size_t makes the whole product that wide instead of 32 bits.
  image.pixels.resize(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // Every fourth byte is an alpha value. Indices 3, 11, 19 and so on are forced to 255, which
    // makes every second pixel opaque; the alphas between them come from the formula, so index 7
    // gets 7 * 13 + 0 = 91. The cast keeps the low eight bits.
    image.pixels[i] = static_cast<std::uint8_t>(i % 8 == 3 ? 255 : i * 13 + i / 101);
  }
  return image;
}

// Each source is decoded directly for reference and must match the stored PNG byte for byte in its
// pixels. The first row takes its reference from the PNG without metadata, since the added chunks
// must not change the picture.
TEST(NormalizeImageInput, StoresTheSourcesPixelsWithoutItsMetadata) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<platform::image::Rgba> pixels;  // what the source decodes to
  };
  const std::string png = make_png(300, 200);
  const std::string jpeg = make_jpeg(300, 200);
  const std::string tiff = make_tiff(300, 200, ByteOrder::Big);
  const platform::image::Rgba translucent = translucent_pattern(300, 200);
  const Case cases[] = {
      {"PNG with text and time metadata", with_metadata(png), platform::image::decode_png(png)},
      // Some pixels not opaque: their alpha is kept.
      {"PNG with translucent pixels", *platform::image::encode_png(translucent), translucent},
      {"JPEG", jpeg, platform::image::decode_jpeg(jpeg)},
      {"TIFF", tiff, platform::image::decode_tiff(tiff)},
  };
  for (const auto& c : cases) {
    // A reference that failed to decode is reported here, before its size and pixels are read
    // through the optional.
    ASSERT_TRUE(c.pixels.has_value()) << c.name;
    auto result = normalize_image_input(c.bytes);
    ASSERT_TRUE(result.has_value()) << c.name;
    auto stored = platform::image::decode_png(result->png);
    ASSERT_TRUE(stored.has_value()) << c.name;
    EXPECT_EQ(stored->width, c.pixels->width) << c.name;
    EXPECT_EQ(stored->height, c.pixels->height) << c.name;
    EXPECT_TRUE(stored->pixels == c.pixels->pixels) << c.name;
    // Nothing but the header, the colour space, the image data and the end.
    const auto types = chunk_types(result->png);
    // Header, colour space, at least one data chunk and the end make four. The test must stop on
    // fewer, as the fixed positions below would not exist.
    ASSERT_GE(types.size(), 4u) << c.name;
    EXPECT_EQ(types[0], "IHDR") << c.name;
    EXPECT_EQ(types[1], "sRGB") << c.name;
    EXPECT_EQ(types.back(), "IEND") << c.name;
    // Starts after sRGB and leaves out the last chunk, so a tEXt or tIME chunk carried over from
    // the source would fail here.
    for (std::size_t i = 2; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT") << c.name;
  }
}

// Feeds the reader bare marker sequences, most of which no decoder would accept, because only the
// walk to the frame is under test.
TEST(JpegDimensions, WalksTheMarkersToTheFrame) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ImageHeader> header;
  };
  // In the second row the walk goes from 2 to 3 over the fill byte, to 5 over the restart marker,
  // and finds the frame there; it needs 9 bytes and the data ends at 14. In the third, the segment
  // at 2 has length 4, which leads to the frame at 8. The DHT row is skipped like any segment and
  // runs out of data, giving no header.
  const Case cases[] = {
      {"a written JPEG", make_jpeg(17, 9), ImageHeader{"image/jpeg", 17, 9}},
      {"fill bytes and a restart marker before the frame",
       std::string("\xFF\xD8\xFF\xFF\xD0\xFF\xC2\x00\x11\x08\x00\x02\x00\x03", 14),
       ImageHeader{"image/jpeg", 3, 2}},
      {"a segment skipped by its length",
       std::string("\xFF\xD8\xFF\xE0\x00\x04\xAA\xBB\xFF\xC0\x00\x11\x08\x00\x05\x00\x06", 17),
       ImageHeader{"image/jpeg", 6, 5}},
      {"a segment length below 2", std::string("\xFF\xD8\xFF\xE0\x00\x01\xFF\xC0", 8),
       std::nullopt},
      {"a byte other than FF where a marker belongs", std::string("\xFF\xD8\x00\xC0", 4),
       std::nullopt},
      {"start of scan first", std::string("\xFF\xD8\xFF\xDA\x00\x08", 6), std::nullopt},
      {"a frame cut before its width", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x05\x00", 10),
       std::nullopt},
      {"a frame of height 0", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x00\x00\x06", 11),
       std::nullopt},
      {"DHT is no frame", std::string("\xFF\xD8\xFF\xC4\x00\x02\xFF\xD9", 8), std::nullopt},
      {"only the start marker and one byte", std::string("\xFF\xD8\xFF", 3), std::nullopt},
  };
  // Two empty optionals compare equal, so the same line covers sizes found and refusals.
  for (const auto& c : cases) EXPECT_EQ(jpeg_dimensions(c.bytes), c.header) << c.name;
}

// A TIFF header and one directory of the given 12-byte entries, big- or little-endian.
std::string tiff_bytes(bool big, std::uint16_t count,
                       std::initializer_list<std::array<std::uint32_t, 4>> entries) {
  // The caller's count is written as given and need not match the entries, which lets a case claim
  // more than the data holds.
  auto put16 = [&](std::string& out, std::uint32_t v) {
    if (big) {
      out += static_cast<char>(v >> 8), out += static_cast<char>(v);
    } else {
      out += static_cast<char>(v), out += static_cast<char>(v >> 8);
    }
  };
  auto put32 = [&](std::string& out, std::uint32_t v) {
    if (big) {
      put16(out, v >> 16), put16(out, v & 0xFFFF);
    } else {
      put16(out, v & 0xFFFF), put16(out, v >> 16);
    }
  };
  std::string out = big ? "MM" : "II";
  put16(out, 42);
  // The header is 8 bytes long, so the directory starts right behind it.
  put32(out, 8);
  put16(out, count);
  for (const auto& [tag, type, n, value] : entries) {
    put16(out, tag);
    put16(out, type);
    put32(out, n);
    // Position matters in big-endian files: 640 as a short is 02 80 00 00, but as a long 00 00 02
    // 80.
    if (type == 3) {
      put16(out, value);  // a short sits in the first two bytes of the field
      put16(out, 0);
    } else {
      put32(out, value);
    }
  }
  // The directory ends without the offset of a next one, which tiff_dimensions does not read.
  return out;
}

// A small file that declares 2050 x 9475 pixels in one strip it does not hold (a fuzzing
// find): it is refused before a raster of that size is made, which took seconds.
TEST(NormalizeImageInput, RefusesATiffWhoseStripLiesBeyondTheFile) {
  // The length is given because the data contains zero bytes, the first of them in the TIFF
  // header.
  const std::string bytes(
      "\x49\x49\x2A\x00\x1A\x00\x00\x00\x00\x00\x80\x07\x00\x80\x00\x05\x80\x07\x05\x80"
      "\x00\x0A\x80\x07\x0A\x80\x0A\x00\x00\x01\x03\x00\x01\x00\x00\x00\x02\x08\x00\x00"
      "\x01\x01\x03\x00\x01\x00\x00\x00\x03\x25\x00\x00\x00\x02\x01\x03\x00\x03\x00\x00"
      "\x00\x98\x00\x00\x00\x00\x03\x00\x00\x00\x01\x00\x01\x00\x00\x01\x06\x00\x03\x00"
      "\x00\xFF\xDA\x00\x02\x00\x00\x01\x11\x00\x04\x00\x00\x00\x01\x00\x15\x01\x00\x00"
      "\x03\x01\x03\x00\x01\x00\x00\x00\x01\x00\x00\x00\x06\x01\x03\x00\x01\x00\x00\x00"
      "\x02\x00\x00\x00\x11\x01\x04\x00\x01\x00\x00\x00\x08\x00\x00\x00\x03\x00\x00\x01"
      "\x16\x00\x03\x00\x00\x00\x01\x00\x02\x00\x00\x01\x17\x00\x08\x08\x00\x08\x00\x00"
      "\x00",
      161);
  auto result = normalize_image_input(bytes);
  ASSERT_FALSE(result.has_value());
  // 2050 x 9475 is 19,423,750 pixels, within both size limits, so those checks let it through and
  // the refusal must come from decoding.
  EXPECT_EQ(result.error(), ImageRefusal::CorruptOrTruncated);
}

// The reader applies no size limit of its own, so a height of 70000, which needs a long, is
// returned as it stands; normalize_image_input is where it would be refused.
TEST(TiffDimensions, ReadsBothByteOrdersAndRefusesOddEntries) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ImageHeader> header;
  };
  // The row that counts three entries holds two: the data ends at 8 + 2 + 24 = 34, where the third
  // would begin. The 4097 row is one above the reader's cap, and the last row points to offset 240
  // in 8 bytes of data.
  const Case cases[] = {
      {"little-endian shorts", tiff_bytes(false, 2, {{256, 3, 1, 300}, {257, 3, 1, 200}}),
       ImageHeader{"image/tiff", 300, 200}},
      {"big-endian short width, long height",
       tiff_bytes(true, 3, {{256, 3, 1, 640}, {258, 3, 3, 8}, {257, 4, 1, 70000}}),
       ImageHeader{"image/tiff", 640, 70000}},
      {"a written little-endian file", make_tiff(12, 5, ByteOrder::Little),
       ImageHeader{"image/tiff", 12, 5}},
      {"a written big-endian file", make_tiff(3, 20, ByteOrder::Big),
       ImageHeader{"image/tiff", 3, 20}},
      {"a second width entry counts",
       tiff_with_second_width(make_tiff(12, 5, ByteOrder::Little), 13),
       ImageHeader{"image/tiff", 13, 5}},
      {"width of type 5", tiff_bytes(false, 2, {{256, 5, 1, 300}, {257, 3, 1, 200}}), std::nullopt},
      {"width with count 2", tiff_bytes(false, 2, {{256, 3, 2, 300}, {257, 3, 1, 200}}),
       std::nullopt},
      {"no height", tiff_bytes(false, 1, {{256, 3, 1, 300}}), std::nullopt},
      {"more entries counted than the data holds",
       tiff_bytes(false, 3, {{256, 3, 1, 3}, {257, 3, 1, 2}}), std::nullopt},
      {"4097 entries", tiff_bytes(false, 4097, {{256, 3, 1, 3}, {257, 3, 1, 2}}), std::nullopt},
      {"mixed byte-order marks", std::string("IM*\0\x08\0\0\0", 8), std::nullopt},
      {"wrong magic", std::string("II+\0\x08\0\0\0", 8), std::nullopt},
      {"directory outside the data", std::string("II*\0\xF0\0\0\0", 8), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tiff_dimensions(c.bytes), c.header) << c.name;
}

TEST(BrowserDecode, ChecksCompletenessSizeAndLimit) {
  std::string png = make_png(10, 6);
  const ImageHeader header{"image/png", 10, 6};
  EXPECT_TRUE(browser_image_is_complete(png, header));
  EXPECT_TRUE(browser_image_is_complete_with_limit(png, header));
  // The file is whole and only the expected height is wrong, so this fails on the size comparison.
  EXPECT_FALSE(browser_image_is_complete(png, ImageHeader{"image/png", 10, 7}));
  // No IEND: refused before decoding.
  EXPECT_FALSE(browser_image_is_complete(png.substr(0, png.size() - 12), header));
  auto produced = browser_decode_as_png_with_limit(png, header, std::nullopt);
  ASSERT_TRUE(produced.has_value());
  // The limit is inclusive: the exact length passes and one byte less is refused. This relies on
  // the encoder producing the same length for the same pixels each time.
  EXPECT_TRUE(browser_decode_as_png_with_limit(png, header, produced->size()).has_value());
  EXPECT_FALSE(browser_decode_as_png_with_limit(png, header, produced->size() - 1).has_value());

  std::string jpeg = make_jpeg(16, 8);
  const ImageHeader jpeg_header{"image/jpeg", 16, 8};
  EXPECT_TRUE(browser_image_is_complete(jpeg, jpeg_header));
  EXPECT_FALSE(browser_image_is_complete(without_end_marker(jpeg), jpeg_header));
  // The end marker put back after cutting the scan data: the decoder notices.
  std::string cut = jpeg.substr(0, jpeg.size() * 2 / 3) + "\xFF\xD9";
  EXPECT_FALSE(browser_image_is_complete(cut, jpeg_header));
}

TEST(RasterizeAsPng, DecodesAnyKindAndKeepsItsOwnSize) {
  auto png = rasterize_as_png_with_limit(make_tiff(7, 4, ByteOrder::Big), std::nullopt);
  ASSERT_TRUE(png.has_value());
  auto decoded = platform::image::decode_png(*png);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->height, 4u);
  // No PNG fits in 10 bytes, as the signature alone takes 8, so this refusal comes from the limit
  // and not from the decode.
  EXPECT_FALSE(rasterize_as_png_with_limit(make_tiff(7, 4, ByteOrder::Big), 10).has_value());
  EXPECT_FALSE(rasterize_as_png_with_limit("not an image", std::nullopt).has_value());
}

}  // namespace
}  // namespace tarnwick::capture::image_input

namespace tarnwick::capture::image_input {
namespace {

// Every cut of a real image is refused without a crash or a read past the data: the
// decoders' error paths (libjpeg's error exit, libpng's and libtiff's errors) all end
// in a refusal.
TEST(NormalizeImageInput, RefusesEveryCutOfARealImage) {
  const std::string images[] = {make_png(9, 7), make_jpeg(9, 7), make_tiff(9, 7, ByteOrder::Little),
                                make_tiff(9, 7, ByteOrder::Big)};
  for (const auto& image : images) {
    // Starts at 1, because the empty input has its own code and test, and stops one byte short of
    // the whole image. PNG and JPEG cuts can be caught by the end check; TIFF has none, so its
    // cuts must fail in the directory reader or the decoder.
    for (std::size_t length = 1; length < image.size(); ++length) {
      // A fresh copy of exactly that length, so a read past it is a read past the buffer.
      const std::string cut = image.substr(0, length);
      EXPECT_FALSE(normalize_image_input(cut).has_value()) << length << " of " << image.size();
    }
  }
}

}  // namespace
}  // namespace tarnwick::capture::image_input
