#include "src/commands/capture_preview.hpp"

#include <fmt/format.h>

#include <cmath>

#include "platform/image/pdf_page.hpp"
#include "src/capture/image_input.hpp"

namespace tarnwick::commands::capture_preview {
namespace {

namespace image_input = capture::image_input;
using image_input::ImageHeader;

bool within_limits(std::uint64_t width, std::uint64_t height) {
  return width >= 1 && height >= 1 && width <= image_input::kMaxSide &&
         height <= image_input::kMaxSide && width * height <= image_input::kMaxPixels;
}

bool is_tiff(std::string_view bytes) {
  return bytes.starts_with(std::string_view("II*\0", 4)) ||
         bytes.starts_with(std::string_view("MM\0*", 4));
}

// The size a PNG, JPEG or TIFF file declares; none for any other file.
std::optional<ImageHeader> declared_header(std::string_view bytes) {
  std::optional<ImageHeader> header = image_input::png_dimensions(bytes);
  if (!header) header = image_input::jpeg_dimensions(bytes);
  if (!header && is_tiff(bytes)) header = image_input::tiff_dimensions(bytes);
  return header;
}

// A PNG this process rendered, checked as any PNG a page is sent.
std::optional<PreparedImage> checked_png(std::string png) {
  if (png.size() > kInputLimit) return std::nullopt;
  const auto header = image_input::png_dimensions(png);
  if (!header || !within_limits(header->width, header->height)) return std::nullopt;
  // Its length was checked above; a complete decode at its declared size is the rest.
  if (!image_input::browser_image_is_complete_with_limit(png, *header)) return std::nullopt;
  return PreparedImage{std::move(png), "image/png", header->width, header->height};
}

// The pixel size of one side: the box's side times the unit, rounded up; none when it
// does not fit 32 bits.
std::optional<std::uint64_t> pixels_of(double side, double unit) {
  const double scaled = std::ceil(side * unit);
  if (!std::isfinite(scaled) || scaled > 4294967295.0) return std::nullopt;
  return static_cast<std::uint64_t>(scaled);
}

std::optional<PreparedImage> pdf_preview(std::string_view bytes) {
  if (bytes.size() > kInputLimit) return std::nullopt;
  const auto page = platform::image::read_pdf_first_page(bytes);
  if (!page) return std::nullopt;
  double unit = 1;
  switch (page->user_unit) {
    case platform::image::PdfFirstPage::UserUnit::Absent:
      break;
    case platform::image::PdfFirstPage::UserUnit::NotANumber:
      return std::nullopt;
    case platform::image::PdfFirstPage::UserUnit::Number:
      unit = page->unit;
      if (!(unit > 0) || !std::isfinite(unit) || unit > kMaxUserUnit) return std::nullopt;
      break;
  }
  const auto width = pixels_of(page->width(), unit);
  const auto height = pixels_of(page->height(), unit);
  if (!width || !height || !within_limits(*width, *height)) return std::nullopt;
  auto png = platform::image::render_pdf_first_page(
      bytes, *page, static_cast<std::uint32_t>(*width), static_cast<std::uint32_t>(*height));
  if (!png) return std::nullopt;
  return checked_png(std::move(*png));
}

}  // namespace

std::optional<PreparedImage> display_ready_image(std::string_view bytes) {
  if (bytes.size() >= 5 && bytes.starts_with("%PDF-")) return pdf_preview(bytes);
  if (bytes.empty() || bytes.size() > kInputLimit) return std::nullopt;
  const std::optional<ImageHeader> header = declared_header(bytes);
  if (!header || !within_limits(header->width, header->height)) return std::nullopt;
  if (header->media_type == "image/tiff") {
    auto png = image_input::rasterize_as_png_with_limit(bytes, kInputLimit);
    if (!png) return std::nullopt;
    return checked_png(std::move(*png));
  }
  // Sent as they are, once they are known to decode completely at the size they declare.
  // The decoded pixels are only looked at, never encoded again: the page is sent the
  // file's own bytes.
  if (!image_input::browser_image_is_complete_with_limit(bytes, *header)) return std::nullopt;
  return PreparedImage{std::string(bytes), header->media_type, header->width, header->height};
}

std::optional<std::string> oversize_reason(std::string_view bytes) {
  const std::optional<ImageHeader> header = declared_header(bytes);
  if (!header || within_limits(header->width, header->height)) return std::nullopt;
  if (header->width > image_input::kMaxSide || header->height > image_input::kMaxSide) {
    return fmt::format("the image has a side longer than 16,384 pixels ({} × {})", header->width,
                       header->height);
  }
  return fmt::format("the image's {} × {} pixels would exceed the 128 MiB decoded-image limit",
                     header->width, header->height);
}

}  // namespace tarnwick::commands::capture_preview
