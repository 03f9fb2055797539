#include <cstdint>

#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "platform/image/image_codec.hpp"
#include "src/capture/image_input.hpp"

namespace tarnwick::fuzz {

int check_image_input(const std::uint8_t* data, std::size_t size) {
  namespace image = tarnwick::capture::image_input;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
  // Decoding takes time in proportion to the declared pixels: an image near the pixel limit
  // takes seconds under the sanitizers without being a hang, so larger declared images stop
  // after the declared-size reading, where the limits hold before anything is decoded.
  constexpr std::uint64_t kDecodedPixels = std::uint64_t{1} << 18;
  for (const auto& header : {image::png_dimensions(input), image::jpeg_dimensions(input),
                             image::tiff_dimensions(input)}) {
    if (header && std::uint64_t{header->width} * header->height > kDecodedPixels) return 0;
  }
  // The checks that keep no pixels accept exactly what the full decoders accept (on
  // inputs whose declared size was read, and so held to the bound above).
  namespace codec = tarnwick::platform::image;
  auto size_of = [](const std::optional<codec::Rgba>& decoded) -> std::optional<codec::Size> {
    if (!decoded) return std::nullopt;
    return codec::Size{decoded->width, decoded->height};
  };
  if (image::png_dimensions(input) &&
      codec::verify_png(input) != size_of(codec::decode_png(input))) {
    broken_promise("the PNG check agrees with the full PNG decode", input);
  }
  if (image::jpeg_dimensions(input) &&
      codec::verify_jpeg(input) != size_of(codec::decode_jpeg(input))) {
    broken_promise("the JPEG check agrees with the full JPEG decode", input);
  }
  auto prepared = image::normalize_image_input(input);
  if (!prepared) return 0;
  if (prepared->width == 0 || prepared->height == 0 || prepared->width > image::kMaxSide ||
      prepared->height > image::kMaxSide ||
      std::uint64_t{prepared->width} * prepared->height > image::kMaxPixels) {
    broken_promise("a normalised image lies inside the side and pixel limits", input);
  }
  auto header = image::png_dimensions(prepared->png);
  if (!header || header->width != prepared->width || header->height != prepared->height) {
    broken_promise("the PNG declares the size the result reports", input);
  }
  auto again = image::normalize_image_input(prepared->png);
  if (!again || again->width != prepared->width || again->height != prepared->height ||
      again->source != image::SourceKind::Png) {
    broken_promise("a normalised PNG normalises again to the same size", input);
  }
  return 0;
}

}  // namespace tarnwick::fuzz
