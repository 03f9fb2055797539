#pragma once
// Points and rectangles of the desktop model, in points from the top left of the first
// monitor. Plain values; any thread.

namespace tarnwick::platform::window_shell {

struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const Rect&) const = default;
};

struct Point {
  double x = 0;
  double y = 0;

  bool operator==(const Point&) const = default;
};

}  // namespace tarnwick::platform::window_shell
