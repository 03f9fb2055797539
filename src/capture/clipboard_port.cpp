#include "src/capture/clipboard_port.hpp"

namespace tarnwick::capture {
namespace {

std::atomic<long> write_count{0};

}  // namespace

std::string_view clipboard_write_error_text(ClipboardWriteError error) {
  switch (error) {
    case ClipboardWriteError::Empty:
      return "the stored capture path was empty";
    case ClipboardWriteError::NotUnicode:
      return "the stored capture path was not valid Unicode";
    case ClipboardWriteError::Refused:
      return "macOS did not accept the clipboard write";
    case ClipboardWriteError::Unreachable:
      break;
  }
  return "macOS could not communicate with the clipboard service";
}

namespace clipboard {
long general_change_count() { return write_count.load(); }
void note_write() { write_count.fetch_add(1); }
}  // namespace clipboard

}  // namespace tarnwick::capture
