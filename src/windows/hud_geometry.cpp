/*
 * Works out the HUD's size from the root em, the page height and the visible frame, and turns a
 * size into a frame that is either centred or kept near its current place. Limits go through
 * min_of and max_of, which carry the NaN rule into the results.
 */
#include "src/windows/hud_geometry.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tarnwick::windows::hud_window {
namespace {

constexpr double kWidthEms = 40;
constexpr double kFallbackWidth = 640;
constexpr double kMaxWidthShare = 0.9;
constexpr double kMinContentHeight = 120;
constexpr double kMatchTolerance = 1.5;

// The upper bound is applied last and wins if the bounds cross; a NaN value becomes `low`.
double clamp_into(double value, double low, double high) {
  return min_of(max_of(value, low), high);
}

}  // namespace

double min_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? a : b;
}

double max_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a > b ? a : b;
}

double hud_width(double root_em, double visible_width) {
  const double wanted =
      root_em > 0 && std::isfinite(root_em) ? kWidthEms * root_em : kFallbackWidth;
  // A root em of 16 asks for 640; on a visible width of 600 the cap gives 540.
  return min_of(wanted, kMaxWidthShare * visible_width);
}

double clamp_content_height(double height, double visible_height) {
  // With 800 visible, a height of 50 becomes 120 and NaN becomes 800. With 100 visible, the result
  // is 100.
  return max_of(min_of(height, visible_height), min_of(visible_height, kMinContentHeight));
}

Rect centred_in(const Rect& visible, double width, double height) {
  const double w = min_of(width, visible.width);
  const double h = min_of(height, visible.height);
  return Rect{visible.x + (visible.width - w) / 2, visible.y + (visible.height - h) / 2, w, h};
}

Rect kept_in_place(const Rect& visible, const Rect& current, double width, double height) {
  const double w = min_of(width, visible.width);
  const double h = min_of(height, visible.height);
  // A frame at y 100 with height 200 has its centre at 200, so a new height of 300 puts y at 50
  // before clamping.
  const double y = current.y + current.height / 2 - h / 2;
  return Rect{clamp_into(current.x, visible.x, visible.x + max_of(visible.width - w, 0)),
              clamp_into(y, visible.y, visible.y + max_of(visible.height - h, 0)), w, h};
}

bool matches_work_area(const Rect& visible, const Rect& logical_work_area) {
  // y is not compared, so areas that differ only in y match. A NaN in a compared field gives
  // false.
  return std::abs(visible.width - logical_work_area.width) < kMatchTolerance &&
         std::abs(visible.height - logical_work_area.height) < kMatchTolerance &&
         std::abs(visible.x - logical_work_area.x) < kMatchTolerance;
}

std::string frame_text(const Rect& rect) {
  return fmt::format("({}, {}, {}x{})", rect.x, rect.y, rect.width, rect.height);
}

}  // namespace tarnwick::windows::hud_window
