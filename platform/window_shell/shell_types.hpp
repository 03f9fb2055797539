#pragma once
// The plain values the window shell hands to the program and takes from it: window
// descriptions, the events of the hooks, run events, notifications and the package
// information.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace tarnwick::platform::window_shell {

// A window to build. `page` is the page path the window shows ("settings.html").
// `initialisation` is data the page receives before its own code runs: an object whose
// members become globals of the page under their names (`__TARNWICK_ABOUT__`); null for
// none. It is applied as data, never evaluated.
struct WindowConfig {
  std::string label;
  std::string page = "index.html";
  std::string title;
  double inner_width = 800;
  double inner_height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool minimizable = true;
  bool zoomable = true;
  bool visible = true;
  support::Json initialisation;
  // The class of the native window behind it, as the AppKit side names it.
  std::string native_class = "NSWindow";
};

// A page load of a window's page: "Started" when the page connected with its token,
// "Finished" when it reported that it loaded.
enum class PageLoadPhase { Started, Finished };
std::string_view page_load_phase_name(PageLoadPhase phase);

struct PageLoadEvent {
  std::string label;
  std::string url;
  PageLoadPhase phase = PageLoadPhase::Started;
};

// A file drag over a window's page, in page coordinates. Paths come only with Drop (a
// page cannot read them earlier).
struct DragDropEvent {
  enum class Kind { Enter, Over, Leave, Drop };
  Kind kind = Kind::Enter;
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};

struct WebviewEvent {
  std::string label;
  DragDropEvent drag;
};

// Window events. A close request may be prevented by the handler, which then keeps the
// window; otherwise the window is destroyed.
struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind = Kind::CloseRequested;
  std::string label;

  void prevent_close() const {
    if (close_prevented != nullptr) *close_prevented = true;
  }
  bool* close_prevented = nullptr;
};

// Events of the event loop: Ready once it turns, then, once an exit was requested,
// ExitRequested and finally Exit, after which the loop ends.
struct RunEvent {
  enum class Kind { Ready, ExitRequested, Exit };
  Kind kind = Kind::Ready;
  int exit_code = 0;
};

struct Notification {
  std::string title;
  std::string body;

  bool operator==(const Notification&) const = default;
};

// What the window shell reports about the program.
struct PackageInfo {
  std::string name;
  std::string version;
};

}  // namespace tarnwick::platform::window_shell
