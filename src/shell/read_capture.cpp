/*
 * Builds the function that staging calls with a capture id to get the image bytes. Each call takes
 * the managed session from the app, asks its store for a preview read and turns a failure into an
 * availability reason.
 */
#include "src/shell/read_capture.hpp"

#include <memory>
#include <string>

#include "src/capture/capture_session.hpp"

namespace tarnwick::shell {

transports::ssh::ImageReader read_capture(platform::window_shell::AppHandle& app) {
  return [&app](const std::string& capture_id)
             -> support::Result<std::string, core::ContextBundleAvailability> {
    using core::ContextBundleAvailability;
    const auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
    if (session == nullptr || *session == nullptr) {
      return support::unexpected(ContextBundleAvailability::ValidationFailed);
    }
    auto read = (*session)->store->read_preview(capture_id);
    if (read) return std::move(read->bytes);
    // Other failure kinds carry a lookup that names the reason, such as a missing file.
    if (read.error().kind == capture_store::PreviewReadFailure::Kind::Read) {
      return support::unexpected(ContextBundleAvailability::ValidationFailed);
    }
    return support::unexpected(read.error().lookup.availability());
  };
}

}  // namespace tarnwick::shell
