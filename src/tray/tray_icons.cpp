#include "src/tray/tray_icons.hpp"

#include <cmath>
#include <cstdint>

#include "platform/image/image_codec.hpp"

namespace tarnwick::tray {
namespace {

// Each pixel is sampled this many times a side to smooth the edges.
constexpr int kSamples = 4;

bool within_box(double x, double y, double left, double top, double right, double bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

bool within_circle(double x, double y, double cx, double cy, double radius) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// The four corners of a capture frame.
bool in_frame_corners(double x, double y) {
  constexpr double kNear = 4, kFar = 32, kArm = 9, kStroke = 3;
  for (const double cx : {kNear, kFar}) {
    for (const double cy : {kNear, kFar}) {
      const double left = cx == kNear ? kNear : kFar - kArm;
      const double top = cy == kNear ? kNear : kFar - kArm;
      const double stroke_left = cx == kNear ? kNear : kFar - kStroke;
      const double stroke_top = cy == kNear ? kNear : kFar - kStroke;
      if (within_box(x, y, left, stroke_top, left + kArm, stroke_top + kStroke)) return true;
      if (within_box(x, y, stroke_left, top, stroke_left + kStroke, top + kArm)) return true;
    }
  }
  return false;
}

// An arrow pointing down into the frame: the Drop.
bool in_arrow(double x, double y) {
  if (within_box(x, y, 16.5, 10, 19.5, 19)) return true;
  // The head: a triangle from (11, 17) and (25, 17) to its tip at (18, 25).
  if (y < 17 || y > 25) return false;
  const double half_width = 7 * (25 - y) / 8;
  return std::abs(x - 18) <= half_width;
}

// Three dots: a Drop under way.
bool in_dots(double x, double y) {
  return within_circle(x, y, 11, 18, 2.5) || within_circle(x, y, 18, 18, 2.5) ||
         within_circle(x, y, 25, 18, 2.5);
}

bool covered(TrayIconVariant variant, double x, double y) {
  const bool badge =
      variant == TrayIconVariant::IdleBadge || variant == TrayIconVariant::InflightBadge;
  if (badge) {
    if (within_circle(x, y, 29, 7, 5.5)) return true;
    // A clear ring keeps the badge apart from the frame.
    if (within_circle(x, y, 29, 7, 8)) return false;
  }
  const bool in_flight =
      variant == TrayIconVariant::Inflight || variant == TrayIconVariant::InflightBadge;
  return in_frame_corners(x, y) || (in_flight ? in_dots(x, y) : in_arrow(x, y));
}

}  // namespace

std::string_view tray_icon_variant_name(TrayIconVariant variant) {
  switch (variant) {
    case TrayIconVariant::Idle:
      return "idle";
    case TrayIconVariant::Inflight:
      return "inflight";
    case TrayIconVariant::IdleBadge:
      return "idle-badge";
    case TrayIconVariant::InflightBadge:
      return "inflight-badge";
  }
  return "idle";
}

support::Result<std::string, std::string> tray_icon_png(TrayIconVariant variant) {
  platform::image::Rgba image;
  image.width = kTrayIconSide;
  image.height = kTrayIconSide;
  image.pixels.assign(std::size_t{kTrayIconSide} * kTrayIconSide * 4, 0);
  for (std::uint32_t py = 0; py < kTrayIconSide; ++py) {
    for (std::uint32_t px = 0; px < kTrayIconSide; ++px) {
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = px + (sx + 0.5) / kSamples;
          const double y = py + (sy + 0.5) / kSamples;
          if (covered(variant, x, y)) ++hits;
        }
      }
      // Black, with the coverage as alpha: a template image.
      image.pixels[(std::size_t{py} * kTrayIconSide + px) * 4 + 3] =
          static_cast<std::uint8_t>(hits * 255 / (kSamples * kSamples));
    }
  }
  auto png = platform::image::encode_png(image);
  if (!png) {
    return support::unexpected("the " + std::string(tray_icon_variant_name(variant)) +
                               " menu-bar icon could not be encoded");
  }
  return std::move(*png);
}

std::optional<TrayIconVariant> preview_variant(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (const TrayIconVariant variant :
       {TrayIconVariant::Inflight, TrayIconVariant::IdleBadge, TrayIconVariant::InflightBadge}) {
    if (*value == tray_icon_variant_name(variant)) return variant;
  }
  return std::nullopt;
}

}  // namespace tarnwick::tray
