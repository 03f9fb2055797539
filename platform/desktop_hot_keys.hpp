#pragma once
// Global hot keys on an X11 desktop: key grabs on the root window of one display, so a
// chord pressed in any application reaches Tarnwick. One thread reads the display's
// key events and hands each press and release of a grabbed chord to the callback, on
// that thread. Chords are written as the window shell's hot-key model writes them
// ("Control+Alt+Command+D"; Command is the Super key here). Grabbing and releasing may
// be called from any thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::platform {

class DesktopHotKeys {
 public:
  using KeyCallback = std::function<void(const std::string& chord, bool pressed)>;

  // None when the display cannot be opened (no X server there).
  static std::unique_ptr<DesktopHotKeys> open(const std::string& display, KeyCallback on_key);

  virtual ~DesktopHotKeys() = default;
  // Fails when the chord names no key of this keyboard or another client of the display
  // holds it.
  virtual support::Result<void, std::string> grab(const std::string& chord) = 0;
  virtual void ungrab_all() = 0;
};

}  // namespace tarnwick::platform
