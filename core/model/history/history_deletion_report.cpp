/*
 * Writes the deletion plan and the deletion outcome as JSON objects. Counts pass through one
 * helper that caps them, while flags and texts are written as they are.
 */
#include "core/model/history/history_deletion_report.hpp"

#include "support/counter.hpp"
#include "support/json.hpp"
#include "support/json_optional.hpp"

namespace tarnwick::core {
namespace {

// Capping instead of a plain cast matters: 4294967296 would wrap to 0 and tell the user that
// nothing was deleted.
support::Json count(std::uint64_t n) { return support::saturating_cast<std::uint32_t>(n); }

}  // namespace

support::Json HistoryDeletionPreview::to_json() const {
  support::Json object = support::Json::object();
  object["records"] = count(records);
  object["missingRecords"] = count(missing_records);
  object["images"] = count(images);
  // Not passed through count, so a total above 4 GiB is written in full: 5000000000 stays
  // 5000000000.
  object["bytes"] = bytes;
  object["oldestCreatedAt"] = support::optional_text(oldest_created_at);
  object["newestCreatedAt"] = support::optional_text(newest_created_at);
  object["sharedKept"] = count(shared_kept);
  object["protectedKept"] = count(protected_kept);
  object["root"] = root;
  return object;
}

support::Json HistoryDeletionResult::to_json() const {
  support::Json object = support::Json::object();
  object["recordsDeleted"] = count(records_deleted);
  object["imagesDeleted"] = count(images_deleted);
  object["imagesFailed"] = count(images_failed);
  object["imagesSkipped"] = count(images_skipped);
  object["historySaved"] = history_saved;
  object["indexSaveFailed"] = index_save_failed;
  object["storeReachable"] = store_reachable;
  return object;
}

}  // namespace tarnwick::core
