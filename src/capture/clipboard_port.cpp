/*
 * Turns clipboard write errors into text and package names, and keeps the run's count of clipboard
 * writes.
 */
#include "src/capture/clipboard_port.hpp"

namespace tarnwick::capture {
namespace {

// Atomic, since adapters on any thread may count a write while another thread reads.
std::atomic<long> write_count{0};

}  // namespace

std::string_view clipboard_write_error_text(ClipboardWriteError error) {
  switch (error) {
    case ClipboardWriteError::Empty:
      return "the stored capture path was empty";
    case ClipboardWriteError::NotUnicode:
      return "the stored capture path was not valid Unicode";
    case ClipboardWriteError::Refused:
      return "the clipboard tool did not accept the text";
    case ClipboardWriteError::WlCopyMissing:
      return "wl-copy, which copies to the Wayland clipboard, is not installed (package "
             "wl-clipboard)";
    case ClipboardWriteError::XclipMissing:
      return "xclip, which copies to the X11 clipboard, is not installed (package xclip)";
    // Leaves the switch for the return after it, which also answers a value outside the
    // enumeration.
    case ClipboardWriteError::Unreachable:
      break;
  }
  return "the desktop's clipboard could not be reached";
}

std::optional<std::string_view> clipboard_write_error_package(ClipboardWriteError error) {
  switch (error) {
    case ClipboardWriteError::WlCopyMissing:
      return "wl-clipboard";
    case ClipboardWriteError::XclipMissing:
      return "xclip";
    // A new error lands here and answers none until it gets its own case, without a compiler
    // warning about the unhandled value.
    default:
      return std::nullopt;
  }
}

namespace clipboard {
long general_change_count() { return write_count.load(); }
void note_write() { write_count.fetch_add(1); }
}  // namespace clipboard

}  // namespace tarnwick::capture
