#include "src/capture/fallback_completion.hpp"

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/screen_reader.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::capture::pipeline {

namespace {

support::Result<void, ClipboardWriteError> copy_path(ClipboardPort& clipboard,
                                                     const std::string& path) {
  // A path in another encoding would be pasted as a different, wrong path.
  if (!support::is_valid_utf8(path)) return support::unexpected(ClipboardWriteError::NotUnicode);
  if (path.empty()) return support::unexpected(ClipboardWriteError::Empty);
  return clipboard.write_text(path);
}

}  // namespace

void complete_fallback_capture_for(platform::window_shell::AppHandle& app, ClipboardPort& clipboard,
                                   FallbackSubject subject, const std::string& capture_id,
                                   const std::filesystem::path& path) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) {
    support::diag("the capture was stored, but the core was unavailable for completion");
    return;
  }
  const bool copied = copy_path(clipboard, path.native()).has_value();
  if (!copied) support::diag("the stored capture path could not be written to the clipboard");
  const core::ToastRequest toast =
      fallback_completion_toast(subject, copied, capture_id, screen_reader_active(app));
  // The core declining the toast (a more important one shows) is its own rule, not a
  // failure.
  if (!core->show_toast(toast).has_value())
    support::diag("the capture completion toast could not be dispatched");
}

}  // namespace tarnwick::capture::pipeline
