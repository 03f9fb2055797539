#pragma once
// Test helper: what a test sees of an X display while an area-capture tool runs on it,
// through a connection of its own: whether the tool holds the pointer, and the area of
// the selection it draws. Owned by one thread.

#include <optional>
#include <string>

namespace tarnwick::testing {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The pixels a selection covers, both corners included.
struct ScreenArea {
  ScreenPoint from;
  ScreenPoint to;
};

class AreaToolWatch {
 public:
  explicit AreaToolWatch(const std::string& display);
  ~AreaToolWatch();
  AreaToolWatch(const AreaToolWatch&) = delete;
  AreaToolWatch& operator=(const AreaToolWatch&) = delete;

  bool open() const { return display_ != nullptr; }
  // Whether another client holds the pointer, as the area tool does while it waits for
  // a selection. The probe's own grab, when it gets one, is let go at once.
  bool pointer_held();
  // The area the tool shows as selected: slop (maim's selection) draws its frame as a
  // window over the screen shaped to the frame, around the selected pixels. None while
  // no frame smaller than the screen is drawn.
  std::optional<ScreenArea> selection();

 private:
  // Xlib's Display, kept opaque so that its macros stay out of the tests.
  void* display_;
};

}  // namespace tarnwick::testing
