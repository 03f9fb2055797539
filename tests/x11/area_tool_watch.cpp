/*
 * Watches another client's work on an X display by asking the server over a separate connection.
 * The constructor opens that connection, and both queries use it unchecked, so open() must be true
 * before either is called. One query tries to grab the pointer and reads the refusal; the other
 * walks the root's child windows and works out the selected area from a window's shape.
 */
#include "tests/x11/area_tool_watch.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <climits>

namespace tarnwick::testing {
namespace {

// A window can go away between two requests about it; Xlib's default answer to that
// error would end the test process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Display* as_display(void* display) { return static_cast<Display*>(display); }

}  // namespace

AreaToolWatch::AreaToolWatch(const std::string& display) {
  // Xlib keeps one error handler for the whole process, so this one stays in force after the
  // object is gone.
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(display.c_str());
}

AreaToolWatch::~AreaToolWatch() {
  if (display_ != nullptr) XCloseDisplay(as_display(display_));
}

bool AreaToolWatch::pointer_held() {
  Display* display = as_display(display_);
  const int grabbed = XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync,
                                   GrabModeAsync, None, None, CurrentTime);
  if (grabbed == GrabSuccess) XUngrabPointer(display, CurrentTime);
  // Waits until the server has handled the ungrab, so the probe no longer holds the pointer when
  // this returns.
  XSync(display, False);
  // Other grab failures count as not held.
  return grabbed == AlreadyGrabbed;
}

std::optional<ScreenArea> AreaToolWatch::selection() {
  Display* display = as_display(display_);
  const int screen_width = DisplayWidth(display, DefaultScreen(display));
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return std::nullopt;
  }
  std::optional<ScreenArea> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    int rectangles = 0;
    int ordering = 0;
    XRectangle* frame =
        XShapeGetRectangles(display, children[i], ShapeBounding, &rectangles, &ordering);
    // The window may have vanished since the tree was read.
    if (frame == nullptr) continue;
    // The frame's four sides: their extent, and the thickness of the thinnest.
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN, thickness = INT_MAX;
    for (int r = 0; r < rectangles; ++r) {
      left = std::min(left, int{frame[r].x});
      top = std::min(top, int{frame[r].y});
      right = std::max(right, frame[r].x + int{frame[r].width});
      bottom = std::max(bottom, frame[r].y + int{frame[r].height});
      thickness = std::min({thickness, int{frame[r].width}, int{frame[r].height}});
    }
    XFree(frame);
    // A window without a shape of its own reports one rectangle, so ordinary windows are passed
    // over.
    if (rectangles == 4 && right - left < screen_width) {
      // Right and bottom lie one past the frame, hence the extra 1: sides from 98 to 302 with
      // thickness 2 give 100 to 299, 200 pixels.
      found = ScreenArea{{left + thickness, top + thickness},
                         {right - thickness - 1, bottom - thickness - 1}};
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace tarnwick::testing
