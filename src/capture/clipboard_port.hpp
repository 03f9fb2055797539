#pragma once
// The desktop clipboard as the capture pipeline sees it: one side writes text (the
// copied capture path), the other reads an image (the clipboard import). Implementations
// are called from any thread; each says its own threading.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tarnwick::capture {

// Why a text did not reach the clipboard. WlCopyMissing and XclipMissing: the copier of
// the session (wl-copy under Wayland, xclip under X11) is not installed.
enum class ClipboardWriteError : std::uint8_t {
  Empty,
  NotUnicode,
  Refused,
  Unreachable,
  WlCopyMissing,
  XclipMissing
};

// The error as a clause without a final full stop.
std::string_view clipboard_write_error_text(ClipboardWriteError error);
// The Debian package that provides the missing copier; none for every other error.
std::optional<std::string_view> clipboard_write_error_package(ClipboardWriteError error);

enum class ClipboardImageType : std::uint8_t { Png = 0, Tiff = 1 };

struct ClipboardImage {
  std::string bytes;
  ClipboardImageType type = ClipboardImageType::Png;

  bool operator==(const ClipboardImage&) const = default;
};

// Reading the clipboard failed outright.
struct ClipboardImageReadError {};

class ClipboardPort {
 public:
  virtual ~ClipboardPort() = default;
  // Empty text fails as Empty without touching the clipboard.
  virtual support::Result<void, ClipboardWriteError> write_text(std::string_view text) = 0;
};

class ClipboardImagePort {
 public:
  virtual ~ClipboardImagePort() = default;
  // PNG data when offered, else TIFF data, else none.
  virtual support::Result<std::optional<ClipboardImage>, ClipboardImageReadError> read_image() = 0;
};

namespace clipboard {
// How many times Tarnwick has written the clipboard in this run. Linux has no
// system-wide count, so it moves only with Tarnwick's own writes.
long general_change_count();
// Counts one write; called by the clipboard adapters after a successful write.
void note_write();
}  // namespace clipboard

}  // namespace tarnwick::capture
