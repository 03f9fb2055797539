#pragma once
// The desktop clipboard of this session: wl-copy and wl-paste under Wayland, xclip on
// the CLIPBOARD selection under X11 (never PRIMARY), run through the command runner.
// Without either session, writing fails as unreachable and reading finds no image, so
// nothing claims a path was copied when it did not reach the desktop; a session whose
// copier is not installed fails the write naming it. The session is
// passed in, never read from the process environment. Blocking calls; any thread.

#include <string>
#include <utility>

#include "src/capture/clipboard_port.hpp"

namespace tarnwick::capture {

// The programs used; names are looked up on PATH. Tests give fakes.
struct ClipboardTools {
  std::string wl_copy = "wl-copy";
  std::string wl_paste = "wl-paste";
  std::string xclip = "xclip";
};

class DesktopClipboard final : public ClipboardPort, public ClipboardImagePort {
 public:
  DesktopClipboard(const std::string& wayland_display, const std::string& display,
                   ClipboardTools tools = {})
      : wayland_(!wayland_display.empty()), x11_(!display.empty()), tools_(std::move(tools)) {}

  support::Result<void, ClipboardWriteError> write_text(std::string_view text) override;
  support::Result<std::optional<ClipboardImage>, ClipboardImageReadError> read_image() override;

 private:
  bool wayland_;
  bool x11_;
  ClipboardTools tools_;
};

}  // namespace tarnwick::capture
