#include "src/app_context/window_icon.hpp"

#include <array>
#include <cstdint>

namespace tarnwick::app_context {
namespace {

constexpr int kSide = 32;
constexpr int kMargin = 2;
constexpr int kCornerRadius = 5;

struct Colour {
  std::uint8_t red, green, blue;
};
constexpr Colour kCream{0xf4, 0xee, 0xdc};
constexpr Colour kDark{0x1e, 0x1c, 0x1a};
constexpr Colour kRedOrange{0xf0, 0x4a, 0x1e};

using Pixels = std::array<std::uint8_t, kSide * kSide * 4>;

// Whether the pixel's centre lies on the tile: the square inside the margin with its
// corners rounded off.
constexpr bool on_tile(int x, int y) {
  const int low = kMargin;
  const int high = kSide - kMargin;  // one past the last pixel
  if (x < low || x >= high || y < low || y >= high) return false;
  // Doubled coordinates keep the pixel centres whole numbers.
  const int cx = 2 * x + 1;
  const int cy = 2 * y + 1;
  const int left = 2 * (low + kCornerRadius);
  const int right = 2 * (high - kCornerRadius);
  const int dx = cx < left ? left - cx : (cx > right ? cx - right : 0);
  const int dy = cy < left ? left - cy : (cy > right ? cy - right : 0);
  return dx * dx + dy * dy <= 4 * kCornerRadius * kCornerRadius;
}

constexpr void fill_rect(Pixels& pixels, int x0, int y0, int width, int height, Colour colour) {
  for (int y = y0; y < y0 + height; ++y) {
    for (int x = x0; x < x0 + width; ++x) {
      const int at = (y * kSide + x) * 4;
      pixels[at] = colour.red;
      pixels[at + 1] = colour.green;
      pixels[at + 2] = colour.blue;
      pixels[at + 3] = 0xff;
    }
  }
}

constexpr Pixels draw_icon() {
  Pixels pixels{};  // transparent black
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      if (on_tile(x, y)) fill_rect(pixels, x, y, 1, 1, kCream);
    }
  }
  // The corner marks of a selection frame, each an arm along and an arm down.
  constexpr int kNear = 6;  // first pixel of a mark on the near side
  constexpr int kFar = 25;  // last pixel of a mark on the far side
  constexpr int kArm = 8;
  constexpr int kThick = 2;
  fill_rect(pixels, kNear, kNear, kArm, kThick, kDark);  // top left
  fill_rect(pixels, kNear, kNear, kThick, kArm, kDark);
  fill_rect(pixels, kFar + 1 - kArm, kNear, kArm, kThick, kDark);  // top right
  fill_rect(pixels, kFar + 1 - kThick, kNear, kThick, kArm, kDark);
  fill_rect(pixels, kNear, kFar + 1 - kThick, kArm, kThick, kDark);  // bottom left
  fill_rect(pixels, kNear, kFar + 1 - kArm, kThick, kArm, kDark);
  constexpr int kSquare = 6;  // bottom right, where the fourth mark would be
  fill_rect(pixels, kFar + 1 - kSquare, kFar + 1 - kSquare, kSquare, kSquare, kRedOrange);
  return pixels;
}

constexpr Pixels kIcon = draw_icon();

}  // namespace

platform::image::Rgba default_window_icon() {
  return platform::image::Rgba{kSide, kSide, {kIcon.begin(), kIcon.end()}};
}

}  // namespace tarnwick::app_context
