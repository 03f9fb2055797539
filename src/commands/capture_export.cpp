/*
 * Resolves a capture id through the session's store, writes the path to the clipboard, marks a
 * capture as exported and raises the toast that reports the copy. In copy the order is prepare,
 * validate, write, commit, and the first failure ends it with an AppError, so nothing is marked
 * unless its path was written. The boolean that copy answers has the same meaning as the
 * `internal` argument of raise_path_copy_toast, which picks the wording from it. The core is
 * needed for the toast alone, not for the copy.
 */
#include "src/commands/capture_export.hpp"

#include <fmt/format.h>

#include <array>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/fallback_toasts.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/commands/command_pool.hpp"
#include "support/fatal.hpp"
#include "support/json_read.hpp"
#include "support/text.hpp"

namespace tarnwick::commands::capture_export {
namespace {

// Each name sits at the position of its enumerator, so a new terminal needs an entry at the
// matching place here and a case in handoff_display_name.
constexpr std::array<std::string_view, 3> kHandoffNames = {"appleTerminal", "ghostty", "cmux"};

// A refusal led by `lead`, then the detail as one sentence.
shell::AppError capture_refusal(std::string_view lead, std::string_view detail) {
  std::string message = fmt::format("{}: {}", lead, detail);
  if (!detail.ends_with('.')) message += '.';
  return {shell::AppErrorCategory::Capture, std::move(message),
          "Keep the capture toast open and try the action again."};
}

}  // namespace

support::JsonResult<CopyPathHandoff> read_handoff(const support::Json& value,
                                                  const std::string& path) {
  return support::read_enum_as<CopyPathHandoff>(value, path, kHandoffNames);
}

std::string_view handoff_display_name(CopyPathHandoff handoff) {
  switch (handoff) {
    case CopyPathHandoff::AppleTerminal:
      return "Terminal.app tab";
    case CopyPathHandoff::Ghostty:
      return "Ghostty pane";
    case CopyPathHandoff::Cmux:
      return "cmux surface";
  }
  return "";
}

shell::AppError refused(std::string_view detail) {
  return capture_refusal("Tarnwick could not complete the capture recovery action", detail);
}

shell::AppError clipboard_refused(capture::ClipboardWriteError error) {
  // What the clipboard refused is said as it is, without the recovery action's lead: the
  // same refusal answers a copied notice command, which recovers no capture.
  shell::AppError refusal = capture_refusal("Tarnwick could not copy to the clipboard",
                                            capture::clipboard_write_error_text(error));
  // Only the advice is replaced when a package is known; otherwise the refusal keeps the general
  // advice set by capture_refusal.
  if (auto package = capture::clipboard_write_error_package(error)) {
    refusal.user_action =
        fmt::format("Install the package {}, then try the action again.", *package);
  }
  return refusal;
}

support::Result<void, shell::AppError> commit_internal(const capture::CaptureSession& session,
                                                       const std::string& capture_id) {
  auto committed = session.store->commit_export(command_pool(), capture_id);
  if (!committed) return support::unexpected(refused(committed.error().message()));
  return {};
}

support::Result<bool, shell::AppError> copy(const capture::CaptureSession& session,
                                            const std::string& capture_id) {
  auto prepared = session.store->prepare_export(capture_id);
  if (!prepared) return support::unexpected(refused(prepared.error().message()));
  const bool internal = prepared->file_name.has_value();
  // This refers to storage inside `prepared`, which must stay alive until the clipboard write is
  // done.
  const std::string& path = prepared->path.native();
  std::optional<capture::ClipboardWriteError> unusable;
  if (!support::is_valid_utf8(path)) unusable = capture::ClipboardWriteError::NotUnicode;
  // An empty path counts as valid UTF-8 and passes the check above, so it needs a reason of its
  // own.
  if (path.empty()) unusable = capture::ClipboardWriteError::Empty;
  if (unusable) return support::unexpected(clipboard_refused(*unusable));
  if (session.clipboard == nullptr) {
    return support::unexpected(clipboard_refused(capture::ClipboardWriteError::Unreachable));
  }
  if (auto written = session.clipboard->write_text(path); !written) {
    return support::unexpected(clipboard_refused(written.error()));
  }
  // The clipboard already holds the path here: a failed commit is answered as an error but does
  // not take the text back.
  if (internal) TW_RETURN_IF_ERROR(commit_internal(session, capture_id));
  return internal;
}

void raise_path_copy_toast(platform::window_shell::AppHandle& app, const std::string& capture_id,
                           std::optional<CopyPathHandoff> handoff, bool internal) {
  const auto* core = app.try_state<core::CoreHandle>();
  // The copy has finished by now, so a missing core costs the user the toast and is logged instead
  // of being returned as a failure.
  if (core == nullptr) {
    support::diag("the capture path copy finished, but the core was unavailable for a toast");
    return;
  }
  const bool screen_reader = capture::pipeline::screen_reader_active(app);
  const auto subject =
      internal ? capture::FallbackSubject::Capture : capture::FallbackSubject::Screenshot;
  core::ToastRequest toast =
      handoff
          ? capture::pipeline::terminal_manual_handoff_toast(subject, capture_id, screen_reader,
                                                             handoff_display_name(*handoff))
          : capture::pipeline::fallback_completion_toast(subject, true, capture_id, screen_reader);
  // No value means the request got no answer, false means the core kept another notice, and true
  // needs no log line.
  const std::optional<bool> admitted = core->show_toast(std::move(toast));
  if (!admitted) {
    support::diag("the capture path-copy toast could not be dispatched");
  } else if (!*admitted) {
    support::diag("a higher-priority notice retained the toast surface");
  }
}

}  // namespace tarnwick::commands::capture_export
