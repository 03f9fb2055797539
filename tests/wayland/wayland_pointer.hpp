#pragma once
// Test helper: a pointer on the Wayland compositor of WAYLAND_DISPLAY, through the helper
// program virtual_pointer, which stays running while the pointer is needed (the seat has
// a pointer only while it runs). Each act returns once the compositor has taken it.
// Owned by one thread.

#include <sys/types.h>

#include <string>

namespace tarnwick::testing {

class WaylandPointer {
 public:
  // For a layout of `width` × `height` pixels.
  WaylandPointer(int width, int height);
  ~WaylandPointer();
  WaylandPointer(const WaylandPointer&) = delete;
  WaylandPointer& operator=(const WaylandPointer&) = delete;

  bool ready() const { return ready_; }
  bool move_to(int x, int y) { return act("move " + std::to_string(x) + " " + std::to_string(y)); }
  enum class Button { Left, Right };
  bool press(Button button) { return act("press " + name(button)); }
  bool release(Button button) { return act("release " + name(button)); }

 private:
  static std::string name(Button button) { return button == Button::Left ? "left" : "right"; }
  bool act(const std::string& line);
  // The helper's next line of output, empty at its end or after the deadline.
  std::string next_line();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  bool ready_ = false;
};

}  // namespace tarnwick::testing
