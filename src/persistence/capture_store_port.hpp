#pragma once
// What the storage worker needs of the capture store: pinning and releasing the captures
// of a Drop, the steps of the start-up cleanup and log rotation, and planning and
// executing a capture deletion. Every call may block on the disk; the worker runs each
// one as a blocking job. The capture store serialises its own changes behind its lock.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/model/settings/retention_days.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence {

struct PinReport {
  std::uint64_t newly_pinned = 0;
  std::uint64_t already_pinned = 0;
  std::uint64_t not_indexed = 0;
};

struct ReleaseReport {
  support::Result<void, StorageError> index_saved;  // the capture index was saved
  std::uint64_t not_indexed = 0;
  std::uint64_t rollbacks_failed = 0;  // deferred screenshot-registration rollbacks
};

struct InventoryReport {
  std::uint64_t preserved_unindexed_png = 0;
  std::uint64_t other = 0;
  std::uint64_t failures = 0;
};

// Where the next cleanup batch starts looking: just after the records the batch before it
// took up, as the index stood once the store had removed `removals` records. Records only
// move towards the front when others are removed and new ones are appended at the end, so
// the records not yet looked at all lie at or after `position` less the removals since.
struct CleanupCursor {
  std::size_t position = 0;
  std::uint64_t removals = 0;
};

// One batch of the cleanup of unreferenced capture files.
struct CleanupBatchReport {
  std::uint64_t failures = 0;
  std::vector<std::string> handled;  // capture ids this batch looked at and left alone
  CleanupCursor next;                // where the batch after this one starts
  bool reached_end = false;          // the capture index has no more records to look at
  bool index_save_failed = false;
};

// Which captures a deletion covers: those older than `days`, all, or the named ones.
enum class DeletionScope { OlderThan, All, Ids };

// The captures a deletion will remove, in capture-index order. Execution checks the
// scope again: an age-based plan deletes only what is still older than `days` at `at`.
struct DeletionPlan {
  support::Iso8601Instant at;
  DeletionScope scope = DeletionScope::All;
  std::uint16_t days = 0;  // OlderThan
  std::vector<std::string> record_ids;
  // References to the user's screenshots that only the deleted Drops held (every one, when
  // all are deleted): their records go from the index, and their files stay where they
  // are. Counted in none of the figures below, which are about files.
  std::vector<std::string> reference_ids;
  std::optional<std::string> oldest_created_at;
  std::optional<std::string> newest_created_at;
  std::uint64_t planned = 0;
  std::uint64_t bytes = 0;           // saturating
  std::uint64_t protected_kept = 0;  // kept because a Drop or an export refers to them
};

struct DeletionBatchReport {
  std::vector<std::string> deleted;
  std::vector<std::string> already_missing;
  std::vector<std::string> failed;
  std::vector<std::string> not_attempted;
  bool index_save_failed = false;
};

class CaptureStorePort {
 public:
  virtual ~CaptureStorePort() = default;

  // The capture folder.
  virtual std::filesystem::path root() const = 0;

  // Marks the captures as referenced by the active Drop, in memory only.
  virtual PinReport pin_active_drop_batch(const std::vector<std::string>& capture_ids) = 0;
  // Clears the active-Drop mark, saves the capture index, then runs the deferred rollbacks.
  virtual ReleaseReport release_active_drop_batch(const std::vector<std::string>& capture_ids) = 0;

  // Start-up cleanup, in this order: expired prompt request files (returns the number of
  // files not removed), the inventory of the capture folder, then batches until one
  // reaches the end of the index or cannot save it, each started at the cursor the one
  // before it returned and skipping the ids earlier batches handled.
  virtual std::uint64_t cleanup_prompt_files(const support::Iso8601Instant& at,
                                             core::RetentionDays retention) = 0;
  virtual support::Result<InventoryReport, StorageError> inventory() = 0;
  virtual CleanupBatchReport cleanup_batch(const std::set<std::string>& handled, CleanupCursor from,
                                           core::RetentionDays retention,
                                           const support::Iso8601Instant& at) = 0;
  // Rotates the per-run diagnostic logs; returns the number of files it could not rotate.
  virtual std::uint64_t rotate_diagnostic_logs(const support::Iso8601Instant& at) = 0;

  // Plans the deletion of Internal captures older than `retention` days (all of them, and
  // every reference to a screenshot of the user's, without one), or of the named captures
  // and references.
  virtual DeletionPlan plan_deletion(std::optional<core::RetentionDays> retention,
                                     const support::Iso8601Instant& at) = 0;
  virtual DeletionPlan plan_deletion_of(const std::vector<std::string>& capture_ids,
                                        const support::Iso8601Instant& at) = 0;
  // Removes the files and index records of the plan's records [begin, end) and saves the
  // index.
  virtual DeletionBatchReport execute_deletion_batch(std::shared_ptr<const DeletionPlan> plan,
                                                     std::size_t begin, std::size_t end) = 0;
  // Removes the index records of the plan's references [begin, end), never their files,
  // and saves the index: `deleted` lists those removed, `not_attempted` those a Drop or a
  // registration took up since the plan was made.
  virtual DeletionBatchReport forget_references(std::shared_ptr<const DeletionPlan> plan,
                                                std::size_t begin, std::size_t end) = 0;
};

}  // namespace tarnwick::persistence
