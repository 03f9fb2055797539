#include "src/commands/history_images.hpp"

#include "src/capture/capture_session.hpp"

namespace tarnwick::commands::history {

std::shared_ptr<capture_store::CaptureStore> managed_capture_store(
    platform::window_shell::AppHandle& app) {
  auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  if (session == nullptr || *session == nullptr) return nullptr;
  return (*session)->store;
}

std::vector<core::ContextBundleItem> bundle_items(const capture_store::CaptureStore* store,
                                                  const std::vector<std::string>& capture_ids) {
  std::vector<core::ContextBundleItem> items;
  items.reserve(capture_ids.size());
  for (const std::string& id : capture_ids) {
    if (store != nullptr) {
      items.push_back(store->context_bundle_item(id));
    } else {
      items.push_back({id, core::ContextBundleAvailability::ValidationFailed});
    }
  }
  return items;
}

support::BlockingPool& image_check_pool() {
  // Two workers: a listing and a resend may overlap, and each waits for its own job.
  static support::BlockingPool pool("tarnwick-history", 2);
  return pool;
}

}  // namespace tarnwick::commands::history
