/*
 * Translates between the storage worker's port and the capture store. Most methods pass their
 * arguments to the store and copy its result into the port's report type, while prompt files and
 * diagnostic logs go to their own functions with the store's deletion boundary. Deletion takes two
 * stages: a plan lists ids, and later calls work through index ranges of that plan.
 */
#include "src/capture_store/worker_capture_store.hpp"

#include <algorithm>

#include "src/capture_store/log_rotation.hpp"
#include "src/capture_store/prompt_files.hpp"

namespace tarnwick::capture_store {

std::filesystem::path WorkerCaptureStore::root() const { return store_->dir().captures; }

persistence::PinReport WorkerCaptureStore::pin_active_drop_batch(
    const std::vector<std::string>& capture_ids) {
  const CaptureBatchPin pin = store_->pin_active_drop_batch(capture_ids);
  // The values are matched by position, here and in the other braced returns, so their order must
  // follow the port's report.
  return {pin.pinned, pin.already_pinned, pin.unknown};
}

persistence::ReleaseReport WorkerCaptureStore::release_active_drop_batch(
    const std::vector<std::string>& capture_ids) {
  auto released = store_->release_active_drop_batch(capture_ids);
  // On failure the error takes the first place and both counts are 0; on success that place is
  // left empty.
  if (!released) return {support::unexpected(std::move(released).error()), 0, 0};
  return {{}, released->unknown, released->failed_rollbacks};
}

std::uint64_t WorkerCaptureStore::cleanup_prompt_files(const support::Iso8601Instant& at,
                                                       core::RetentionDays retention) {
  return prompt_files::cleanup(store_->boundary(), at, retention.days);
}

support::Result<persistence::InventoryReport, persistence::StorageError>
WorkerCaptureStore::inventory() {
  auto counts = store_->inventory();
  if (!counts) {
    // Only the error's code is carried over; the port's error names the captures subtree and a
    // read as the place of failure.
    return support::unexpected(persistence::StorageError::file(
        kCapturesSubtree, persistence::StorageOperation::Read, counts.error().code));
  }
  return persistence::InventoryReport{counts->unindexed, counts->protected_records,
                                      counts->unreadable};
}

persistence::CleanupBatchReport WorkerCaptureStore::cleanup_batch(
    const std::set<std::string>& handled, persistence::CleanupCursor from,
    core::RetentionDays retention, const support::Iso8601Instant& at) {
  CleanupBatch step = store_->cleanup_batch(at, retention.days, handled, from);
  persistence::CleanupBatchReport report;
  report.failures = step.failed;
  // The set is moved out of the step, so `step.visited` must not be read after this line.
  report.handled = std::move(step.visited);
  report.next = step.next;
  report.reached_end = step.complete;
  report.index_save_failed = step.index_save_failed;
  return report;
}

// Called from the worker's blocking job, so the rotation runs here.
std::uint64_t WorkerCaptureStore::rotate_diagnostic_logs(const support::Iso8601Instant& at) {
  // Only the number of failures is reported; the rest of the rotation's result is dropped.
  return log_rotation::rotate(store_->boundary(), at).failed;
}

persistence::DeletionPlan WorkerCaptureStore::plan_deletion(
    std::optional<core::RetentionDays> retention, const support::Iso8601Instant& at) {
  // No retention means every age, so the scope is All and the 0 stands in the place of the days. A
  // retention of 0 days is a different request and still goes through OlderThan.
  if (!retention) return store_->plan_deletion(DeletionScope::All, 0, at);
  return store_->plan_deletion(DeletionScope::OlderThan, retention->days, at);
}

persistence::DeletionPlan WorkerCaptureStore::plan_deletion_of(
    const std::vector<std::string>& capture_ids, const support::Iso8601Instant& at) {
  return store_->plan_deletion_of(capture_ids, at);
}

persistence::DeletionBatchReport WorkerCaptureStore::execute_deletion_batch(
    std::shared_ptr<const persistence::DeletionPlan> plan, std::size_t begin, std::size_t end) {
  const std::vector<std::string>& ids = plan->record_ids;
  // `end` is cut to the list first and `begin` to the new end, so the subtraction below cannot
  // wrap and subspan stays in range. With 5 ids, 4 to 10 becomes one id and 7 to 10 becomes an
  // empty range.
  end = std::min(end, ids.size());
  begin = std::min(begin, end);
  // The span points into the plan's own list, which the `plan` parameter keeps alive for the whole
  // call.
  DeletionReport done = store_->execute_deletion_batch(
      *plan, std::span<const std::string>(ids).subspan(begin, end - begin));
  return {std::move(done.deleted), std::move(done.missing), std::move(done.failed),
          std::move(done.kept), done.index_save_failed};
}

persistence::DeletionBatchReport WorkerCaptureStore::forget_references(
    std::shared_ptr<const persistence::DeletionPlan> plan, std::size_t begin, std::size_t end) {
  // Works on the plan's reference ids, a separate list from the one above, so index ranges for one
  // do not apply to the other.
  const std::vector<std::string>& ids = plan->reference_ids;
  end = std::min(end, ids.size());
  begin = std::min(begin, end);
  DeletionReport done =
      store_->forget_references(std::span<const std::string>(ids).subspan(begin, end - begin));
  // The second and third lists are always empty here; only deleted and kept ids and the index flag
  // are passed on.
  return {std::move(done.deleted), {}, {}, std::move(done.kept), done.index_save_failed};
}

}  // namespace tarnwick::capture_store
