/*
 * Resolves the capture id through the store's export check, then either hands the path to the
 * capture pipeline's fallback completion or logs the reason and raises a refusal toast.
 */
#include "src/screenshot_drop/registered_fallback.hpp"

#include "src/capture/fallback_completion.hpp"
#include "src/capture/screen_reader.hpp"
#include "src/screenshot_drop/raise.hpp"
#include "src/screenshot_drop/screenshot_toasts.hpp"
#include "support/fatal.hpp"

namespace tarnwick::screenshot_drop {

void complete_registered_external_fallback(platform::window_shell::AppHandle& app,
                                           const capture::CaptureSession& session,
                                           const core::CoreHandle& core,
                                           const std::string& capture_id) {
  auto resolved = session.store->prepare_export(capture_id);
  // An Internal capture under this id is not the screenshot the run registered.
  if (resolved && resolved->file_name.has_value()) {
    // Replacing the resolved value with an Unusable error sends this case through the same log
    // line and toast as a failed lookup.
    capture_store::CaptureExportError error;
    error.kind = capture_store::CaptureExportError::Kind::Unusable;
    resolved = support::unexpected(std::move(error));
  }
  if (!resolved) {
    support::diag("the registered screenshot could not be resolved for fallback: " +
                  resolved.error().message());
    raise(core,
          screenshot_reference_unavailable_toast(capture::pipeline::screen_reader_active(app)));
    // Leaving here keeps `resolved->path` from being read without a value, and the fallback
    // completion is not run.
    return;
  }
  capture::pipeline::complete_fallback_capture_for(
      app, *session.clipboard, capture::FallbackSubject::Screenshot, capture_id, resolved->path);
}

}  // namespace tarnwick::screenshot_drop
