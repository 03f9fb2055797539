/*
 * Declares an adapter whose only state is a shared pointer to the store, so the reports it returns
 * are built afresh in each call. A deletion starts with one of the two planning methods; the
 * resulting plan is then handed back with a range of positions, to delete its records or to forget
 * its references.
 */
#pragma once
// The capture store as the storage worker reaches it: the worker's port served by the
// real store, its reports mapped onto the port's. Called from the worker's blocking jobs;
// the store does its own locking.

#include <memory>

#include "src/capture_store/capture_store.hpp"
#include "src/persistence/capture_store_port.hpp"

namespace tarnwick::capture_store {

class WorkerCaptureStore final : public persistence::CaptureStorePort {
 public:
  // The pointer must not be null, since every override dereferences it without a check.
  explicit WorkerCaptureStore(std::shared_ptr<CaptureStore> store) : store_(std::move(store)) {}

  std::filesystem::path root() const override;
  persistence::PinReport pin_active_drop_batch(
      const std::vector<std::string>& capture_ids) override;
  persistence::ReleaseReport release_active_drop_batch(
      const std::vector<std::string>& capture_ids) override;
  std::uint64_t cleanup_prompt_files(const support::Iso8601Instant& at,
                                     core::RetentionDays retention) override;
  support::Result<persistence::InventoryReport, persistence::StorageError> inventory() override;
  persistence::CleanupBatchReport cleanup_batch(const std::set<std::string>& handled,
                                                persistence::CleanupCursor from,
                                                core::RetentionDays retention,
                                                const support::Iso8601Instant& at) override;
  std::uint64_t rotate_diagnostic_logs(const support::Iso8601Instant& at) override;
  persistence::DeletionPlan plan_deletion(std::optional<core::RetentionDays> retention,
                                          const support::Iso8601Instant& at) override;
  persistence::DeletionPlan plan_deletion_of(const std::vector<std::string>& capture_ids,
                                             const support::Iso8601Instant& at) override;
  // `begin` and `end` are positions in the plan's record ids, with `end` excluded; values past the
  // list are cut to its size.
  persistence::DeletionBatchReport execute_deletion_batch(
      std::shared_ptr<const persistence::DeletionPlan> plan, std::size_t begin,
      std::size_t end) override;
  // The same kind of range, but counted in the plan's reference ids.
  persistence::DeletionBatchReport forget_references(
      std::shared_ptr<const persistence::DeletionPlan> plan, std::size_t begin,
      std::size_t end) override;

 private:
  // Shared ownership keeps the store alive for as long as this adapter exists, even if its other
  // owners let go.
  std::shared_ptr<CaptureStore> store_;
};

}  // namespace tarnwick::capture_store
