#pragma once
// Projects the desktop's reduce-transparency option onto every page as the root
// attribute data-reduced-transparency="reduce" (absent when the option is off), so that
// the pages' tokens swap their translucent panels for opaque ones: at setup, whenever
// the option changes, and at both ends of every page load. The web views do not report
// the option to the pages themselves.
//
// Threading: setup, the change observer and on_page_load run on the main thread; the
// flag is written there only.

#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::accessibility_display {

// The last value read from the desktop; false until setup runs.
bool reduce_transparency();

// The two scripts a page is given; the page bridge knows them and evaluates no other
// text.
inline constexpr std::string_view kReduceScript =
    "document.documentElement?.setAttribute('data-reduced-transparency', 'reduce')";
inline constexpr std::string_view kRestoreScript =
    "document.documentElement?.removeAttribute('data-reduced-transparency')";
std::string_view script_for(bool reduce);
// Runs one of the two scripts in the page of `label`; any other text is refused.
platform::window_shell::ShellResult evaluate_script(platform::window_shell::AppHandle& app,
                                                    std::string_view label,
                                                    std::string_view script);

inline constexpr std::string_view kObserverClass = "TarnwickReducedTransparencyObserver";

// The observer hung on the desktop's accessibility-display notification: it holds the
// application handle and re-projects the option whenever it changes.
class ReducedTransparencyObserver {
 public:
  explicit ReducedTransparencyObserver(platform::window_shell::AppHandle* app)
      : ivars_(app), drop_flag_(app != nullptr) {}

  // What the notification calls: read the option again, keep it and stamp every page.
  void accessibility_display_options_did_change() const;

 private:
  platform::window_shell::AppHandle* ivars_;
  bool drop_flag_;  // whether a handle was stored
};

// Registers the observer class; a second registration is a broken invariant.
void register_observer_class();
bool observer_class_registered();

// Reads the option, stamps every window's page and registers the observer with the
// desktop's own notification (kept for the rest of the process).
void setup(platform::window_shell::AppHandle& app);

// Runs the script for `reduce` in every window's page; a page that cannot take it is
// reported and the others still get it.
void stamp_every_webview_window(platform::window_shell::AppHandle& app, bool reduce);

// Gives the page that reported the load the current value, at either end of the load.
void on_page_load(platform::window_shell::AppHandle& app,
                  const platform::window_shell::PageLoadEvent& event);

}  // namespace tarnwick::windows::accessibility_display
