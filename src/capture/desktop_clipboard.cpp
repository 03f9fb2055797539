#include "src/capture/desktop_clipboard.hpp"

#include <chrono>
#include <variant>

#include "src/exec/run.hpp"

namespace tarnwick::capture {
namespace {

using namespace std::chrono_literals;

constexpr auto kClipboardTimeout = 5s;

// wl-copy and xclip leave a process behind that serves the selection; it must hold
// none of the runner's pipes, or the run would wait for it. The text arrives on
// standard input, never in the command line.
// The program's path arrives as $0, an argument.
constexpr std::string_view kWaylandWrite =
    "exec \"$0\" --type 'text/plain;charset=utf-8' >/dev/null 2>&1";
constexpr std::string_view kX11Write =
    "exec \"$0\" -selection clipboard -in -target UTF8_STRING >/dev/null 2>&1";

// The shell's exit status when the program it was to run is not there.
constexpr std::int32_t kNotFound = 127;

bool succeeded(const exec::Bounded& run) {
  auto* exited = std::get_if<exec::Exited>(&run.outcome);
  return exited != nullptr && exited->success;
}

bool offers(std::string_view listing, std::string_view type) {
  while (!listing.empty()) {
    auto end = listing.find('\n');
    std::string_view line = listing.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == type) return true;
    if (end == std::string_view::npos) break;
    listing.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

support::Result<void, ClipboardWriteError> DesktopClipboard::write_text(std::string_view text) {
  if (text.empty()) return support::unexpected(ClipboardWriteError::Empty);
  if (!wayland_ && !x11_) return support::unexpected(ClipboardWriteError::Unreachable);
  exec::Bounded run = exec::run("/bin/sh",
                                {"-c", wayland_ ? kWaylandWrite : kX11Write,
                                 std::string_view(wayland_ ? tools_.wl_copy : tools_.xclip)},
                                text, kClipboardTimeout);
  if (std::holds_alternative<exec::SpawnFailed>(run.outcome) ||
      std::holds_alternative<exec::TimedOut>(run.outcome)) {
    return support::unexpected(ClipboardWriteError::Unreachable);
  }
  if (auto* exited = std::get_if<exec::Exited>(&run.outcome); exited && exited->code == kNotFound) {
    return support::unexpected(wayland_ ? ClipboardWriteError::WlCopyMissing
                                        : ClipboardWriteError::XclipMissing);
  }
  if (!succeeded(run)) return support::unexpected(ClipboardWriteError::Refused);
  clipboard::note_write();
  return {};
}

support::Result<std::optional<ClipboardImage>, ClipboardImageReadError>
DesktopClipboard::read_image() {
  if (!wayland_ && !x11_) return std::optional<ClipboardImage>();
  auto list = wayland_
                  ? exec::run(tools_.wl_paste, {"--list-types"}, std::nullopt, kClipboardTimeout)
                  : exec::run(tools_.xclip, {"-selection", "clipboard", "-o", "-target", "TARGETS"},
                              std::nullopt, kClipboardTimeout);
  // An empty clipboard makes both tools fail: that is no image, not an error.
  if (!succeeded(list)) return std::optional<ClipboardImage>();
  for (auto [type, kind] : {std::pair{"image/png", ClipboardImageType::Png},
                            std::pair{"image/tiff", ClipboardImageType::Tiff}}) {
    if (!offers(list.stdout, type)) continue;
    auto read = wayland_
                    ? exec::run(tools_.wl_paste, {"--no-newline", "--type", type}, std::nullopt,
                                kClipboardTimeout)
                    : exec::run(tools_.xclip, {"-selection", "clipboard", "-o", "-target", type},
                                std::nullopt, kClipboardTimeout);
    if (!succeeded(read)) return support::unexpected(ClipboardImageReadError{});
    return std::optional<ClipboardImage>(ClipboardImage{std::move(read.stdout), kind});
  }
  return std::optional<ClipboardImage>();
}

}  // namespace tarnwick::capture
