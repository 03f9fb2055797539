#pragma once
// The recovery actions on a stored capture that the HUD and the toasts offer: copying
// its path to the clipboard (optionally worded for pasting it into a terminal by hand),
// and marking a capture Tarnwick made as exported by the user, which keeps its file from
// later deletion. Every failure is the one recovery error. Blocking; command threads.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/shell/app_error.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"

namespace tarnwick::commands::capture_export {

// The terminal a copied path is meant for, in the order of its JSON names
// "appleTerminal", "ghostty", "cmux".
enum class CopyPathHandoff : std::uint8_t { AppleTerminal, Ghostty, Cmux };

support::JsonResult<CopyPathHandoff> read_handoff(const support::Json& value,
                                                  const std::string& path);
// "Terminal.app tab", "Ghostty pane", "cmux surface".
std::string_view handoff_display_name(CopyPathHandoff handoff);

// The recovery error: the detail after the fixed lead, with a full stop added unless the
// detail already ends with one.
shell::AppError refused(std::string_view detail);
// The recovery error of a clipboard write; a missing copier names the package to install
// as what the user can do.
shell::AppError clipboard_refused(capture::ClipboardWriteError error);

// Marks an Internal capture user-exported, on the command pool.
support::Result<void, shell::AppError> commit_internal(const capture::CaptureSession& session,
                                                       const std::string& capture_id);

// Puts the capture's path on the clipboard and commits an Internal capture; answers
// whether the capture is Internal.
support::Result<bool, shell::AppError> copy(const capture::CaptureSession& session,
                                            const std::string& capture_id);

// Raises the toast that follows a path copied to the clipboard. Delivery problems are
// only logged.
void raise_path_copy_toast(platform::window_shell::AppHandle& app, const std::string& capture_id,
                           std::optional<CopyPathHandoff> handoff, bool internal);

}  // namespace tarnwick::commands::capture_export
