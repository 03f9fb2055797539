#include "src/shell/read_capture.hpp"

#include <memory>
#include <string>

#include "src/capture/capture_session.hpp"
#include "src/capture_store/preview_file.hpp"

namespace tarnwick::shell {

transports::ssh::ImageReader read_capture(platform::window_shell::AppHandle& app) {
  return [&app](const std::string& capture_id)
             -> support::Result<std::string, core::ContextBundleAvailability> {
    using core::ContextBundleAvailability;
    using Kind = capture_store::CaptureExportError::Kind;
    const auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
    if (session == nullptr || *session == nullptr) {
      return support::unexpected(ContextBundleAvailability::ValidationFailed);
    }
    auto opened = (*session)->store->open_preview(capture_id);
    if (!opened) {
      switch (opened.error().kind) {
        case Kind::NotIndexed:
          return support::unexpected(ContextBundleAvailability::UnknownCapture);
        case Kind::FileUnavailable:
          return support::unexpected(ContextBundleAvailability::MissingFile);
        default:
          return support::unexpected(ContextBundleAvailability::ValidationFailed);
      }
    }
    auto bytes = capture_store::read_preview_file(std::move(opened->file));
    if (!bytes) return support::unexpected(ContextBundleAvailability::ValidationFailed);
    return std::move(bytes).value();
  };
}

}  // namespace tarnwick::shell
