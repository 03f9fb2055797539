#include "fuzz/broken_promise.hpp"
#include "fuzz/checks.hpp"
#include "src/capture/image_input.hpp"

namespace tarnwick::fuzz {

int check_image_input(const std::uint8_t* data, std::size_t size) {
  namespace image = tarnwick::capture::image_input;
  using tarnwick::fuzz::broken_promise;
  const std::string_view input = tarnwick::fuzz::as_text(data, size);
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
