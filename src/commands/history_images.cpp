/*
 * Looks up the capture store of the managed session and asks it whether images are available.
 * Without a store every id still gets an item, so callers need no second path.
 */
#include "src/commands/history_images.hpp"

#include <unordered_map>

#include "src/capture/capture_session.hpp"

namespace tarnwick::commands::history {

std::shared_ptr<capture_store::CaptureStore> managed_capture_store(
    platform::window_shell::AppHandle& app) {
  auto* session = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  // Two different absences give null here: no session state is managed, or the managed pointer is
  // itself empty.
  if (session == nullptr || *session == nullptr) return nullptr;
  return (*session)->store;
}

std::vector<core::ContextBundleItem> bundle_items(const capture_store::CaptureStore* store,
                                                  const std::vector<std::string>& capture_ids) {
  if (store != nullptr) return store->context_bundle_items(capture_ids);
  std::vector<core::ContextBundleItem> items;
  items.reserve(capture_ids.size());
  for (const std::string& id : capture_ids) {
    items.push_back({id, core::ContextBundleAvailability::ValidationFailed});
  }
  return items;
}

std::vector<std::vector<core::ContextBundleItem>> bundle_items_of(
    const capture_store::CaptureStore* store, const std::vector<core::HistoryRecord>& records) {
  std::vector<std::string> ids;
  for (const core::HistoryRecord& record : records) {
    ids.insert(ids.end(), record.capture_ids.begin(), record.capture_ids.end());
  }
  std::unordered_map<std::string, core::ContextBundleAvailability> availability;
  // An id that occurs in several records keeps one entry. Records with captures [a, b] and [b] ask
  // for a, b, b and get back the lists [a, b] and [b].
  for (const core::ContextBundleItem& item : bundle_items(store, ids)) {
    availability.emplace(item.capture_id, item.availability);
  }
  std::vector<std::vector<core::ContextBundleItem>> lists;
  lists.reserve(records.size());
  for (const core::HistoryRecord& record : records) {
    std::vector<core::ContextBundleItem>& items = lists.emplace_back();
    // Every id here was in the question above; at() throws if the answer left one out. A record
    // without captures gets an empty list, which keeps lists and records at the same index.
    for (const std::string& id : record.capture_ids) items.push_back({id, availability.at(id)});
  }
  return lists;
}

support::BlockingPool& image_check_pool() {
  // Two workers: a listing and a resend may overlap, and each waits for its own job.
  static support::BlockingPool pool("tarnwick-history", 2);
  return pool;
}

}  // namespace tarnwick::commands::history
