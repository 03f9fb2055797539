#pragma once
// The one object through which captures are stored, found, protected, read and removed:
// the capture index in memory and in "captures.json", the capture files in the capture
// folder, and every removal through the cache deletion boundary. Opened once at start-up
// and shared for the run. Every method is blocking and safe from any thread: the index
// lock serialises each read and change of the index and each write of "captures.json",
// and is held across the file checks and removals that decide a change, never while
// waiting for another task nor while a file outside the capture folder is looked at. A
// change is made in place and written; a failed write undoes it, so the index in memory
// is what the file holds; pins and the clean-up at open change memory only. The claims
// lock guards the in-memory claims on registered screenshots; it is taken inside the
// index lock when both are needed, and the index lock is never taken while it is held.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/actor/drop/drop_id.hpp"
#include "core/model/context_bundles/context_bundle.hpp"
#include "src/capture_store/capture_dir.hpp"
#include "src/capture_store/capture_record.hpp"
#include "src/capture_store/deletion_boundary.hpp"
#include "src/capture_store/external_claims.hpp"
#include "src/capture_store/external_registration.hpp"
#include "src/capture_store/io_error.hpp"
#include "src/capture_store/log_rotation.hpp"
#include "src/capture_store/naming.hpp"
#include "src/capture_store/outside_looks.hpp"
#include "src/capture_store/preview_file.hpp"
#include "src/persistence/capture_store_port.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/storage_error.hpp"
#include "src/persistence/versioned_document.hpp"
#include "support/clock.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/os_random.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::capture_store {

class CaptureStore;

// What a failed store left behind.
struct CaptureResidue {
  enum class Kind { Nothing, UnreferencedFile, Unknown };
  Kind kind = Kind::Nothing;
  std::string file_name;  // UnreferencedFile
  IoError cleanup;        // UnreferencedFile: why the file could not be removed
};

// Why a capture was not stored.
struct CaptureFailure {
  enum class Kind { Name, Write, Index, IdSpaceExhausted, Interrupted };
  Kind kind = Kind::Name;
  CaptureFileError name;
  IoError write;
  persistence::StorageError index;
  std::uint32_t attempts = 0;
  std::string interrupted;

  std::string message() const;
};

struct CaptureStoreError {
  CaptureResidue residue;
  CaptureFailure cause;

  std::string message() const;
};

struct StoredCapture {
  std::string id;
  std::filesystem::path path;
  std::string file_name;
  std::string created_at;
  std::uint64_t byte_size = 0;
};

enum class PendingOwnedImportRollback { Removed, Kept };

struct PendingOwnedImportRollbackError {
  enum class Kind { Persist, FileLeft, Interrupted };
  Kind kind = Kind::Persist;
  persistence::StorageError persist;
  std::string file_name;  // FileLeft
  IoError file_error;     // FileLeft
  std::string interrupted;

  std::string message() const;
  bool operator==(const PendingOwnedImportRollbackError&) const = default;
};

struct CaptureBatchPin {
  std::uint64_t pinned = 0;
  std::uint64_t already_pinned = 0;
  std::uint64_t unknown = 0;
};

struct CaptureBatchRelease {
  std::uint64_t released = 0;
  std::uint64_t not_pinned = 0;
  std::uint64_t unknown = 0;
  std::uint64_t failed_rollbacks = 0;
};

struct CaptureInventory {
  std::uint64_t unindexed = 0;  // PNG files no record names; counted, never deleted
  std::uint64_t protected_records = 0;
  std::uint64_t unreadable = 0;
};

// One retention step.
struct CleanupBatch {
  std::vector<std::string> visited;  // ids looked at and left alone
  persistence::CleanupCursor next;   // where the next step starts
  std::uint64_t examined = 0;
  std::uint64_t revisited = 0;  // passed over because an earlier step had looked at them
  std::uint64_t deleted = 0;
  std::uint64_t forgotten = 0;  // records whose file was already gone
  std::uint64_t failed = 0;
  std::uint64_t unparsable = 0;
  bool complete = false;  // no record was left to examine
  bool index_save_failed = false;
};

// Why an indexed capture cannot be read, exported or marked.
struct CaptureExportError {
  enum class Kind {
    NotIndexed,
    Unusable,
    FileUnavailable,
    Unreachable,  // the look at an External capture's file did not answer in time
    Inspect,
    Persist,
    Interrupted,
  };
  Kind kind = Kind::NotIndexed;
  IoError inspect;
  persistence::StorageError persist;
  std::string interrupted;

  std::string message() const;
  // The availability a Drop's image with this error has: a capture gone from the index is
  // unknown, a file gone is missing, a file that did not answer in time is unreachable,
  // and anything else failed the store's checks.
  core::ContextBundleAvailability availability() const;
};

// A capture that passed the reading check.
struct ResolvedCapture {
  std::filesystem::path path;            // Internal: in the capture folder; External: as recorded
  std::optional<std::string> file_name;  // Internal only
};

struct ResolvedPreview {
  ResolvedCapture capture;
  std::string created_at;
};

// A capture's bytes as a preview or a remote host gets them.
struct PreviewBytes {
  std::string created_at;
  std::string bytes;
};

// Why a capture's bytes were not read: its lookup failed, or the read of its file.
struct PreviewReadFailure {
  enum class Kind { Lookup, Read };
  Kind kind = Kind::Lookup;
  CaptureExportError lookup;  // Lookup
  PreviewReadError read;      // Read
};

using persistence::DeletionPlan;
using persistence::DeletionScope;

// What one execution did; every id ends in exactly one list.
struct DeletionReport {
  std::vector<std::string> deleted;
  std::vector<std::string> missing;  // file already gone, record removed
  std::vector<std::string> failed;   // file could not be removed, record kept
  std::vector<std::string> kept;     // gone, changed, protected or no longer old enough
  bool index_save_failed = false;
};

struct CaptureStoreOpen {
  std::shared_ptr<CaptureStore> store;
  std::size_t removed = 0;  // Internal records whose file was gone
  persistence::LoadStatus status;
  std::optional<persistence::RecoveryNotice> notice;
};

// A capture stored for an image import, until the Drop accepts the image or refuses it.
class PendingOwnedImport {
 public:
  PendingOwnedImport(StoredCapture capture, std::shared_ptr<CaptureStore> store)
      : capture_(std::move(capture)), store_(std::move(store)) {}
  const StoredCapture& capture() const { return capture_; }
  // Undoes the import on the pool unless the record changed since.
  support::Result<PendingOwnedImportRollback, PendingOwnedImportRollbackError> rollback(
      support::BlockingPool& pool) &&;

 private:
  StoredCapture capture_;
  std::shared_ptr<CaptureStore> store_;
};

// Tests fail index writes through `fs`, force id collisions through `random` and swap
// files between the looks of a deletion through `deletion`.
struct CaptureStoreSeams {
  support::RandomSource random = support::os_random;
  persistence::FileSystemPort* fs = &persistence::real_file_system();
  CacheDeletionBoundary::Seams deletion;
  // Runs between a screenshot's open and its canonical lookup.
  std::function<void()> after_external_open;
  // The deadline of each look at a file outside the store, what runs on the look's
  // thread before it looks, and the disk a file lies on (the mount holding it when unset).
  std::chrono::nanoseconds outside_look_deadline = kOutsideLookDeadline;
  std::function<void(const std::string& path)> before_outside_look;
  std::function<std::string(const std::string& path)> outside_disk_of;
};

class CaptureStore : public std::enable_shared_from_this<CaptureStore> {
 public:
  using Seams = CaptureStoreSeams;

  static support::Result<CaptureStoreOpen, persistence::StorageError> open(
      CaptureDir dir, std::shared_ptr<const persistence::DomainDir> data,
      std::shared_ptr<const support::ClockPort> clock, Seams seams = {});

  CaptureStore(CaptureDir dir, std::shared_ptr<const persistence::DomainDir> data,
               std::shared_ptr<const support::ClockPort> clock, Seams seams, CapturesIndex index);

  const CaptureDir& dir() const { return dir_; }
  const CacheDeletionBoundary& boundary() const { return boundary_; }

  // Runs `work` over the records under the index lock.
  template <typename Work>
  auto with_index(Work work) const {
    std::lock_guard lock(index_mutex_);
    return work(std::as_const(index_).records);
  }

  // Writes a new PNG into the capture folder and records it as an Internal capture.
  support::Result<StoredCapture, CaptureStoreError> store_capture(std::string_view png);
  support::Result<PendingOwnedImportRollback, PendingOwnedImportRollbackError>
  rollback_pending_owned_import_blocking(const std::string& id, const std::string& file_name,
                                         std::uint64_t byte_size, const std::string& created_at);

  CaptureBatchPin pin_active_drop_batch(const std::vector<std::string>& ids);
  support::Result<CaptureBatchRelease, persistence::StorageError> release_active_drop_batch(
      const std::vector<std::string>& ids);

  core::ContextBundleItem context_bundle_item(const std::string& id) const;
  // One item per id, in order. The files of External captures are looked at all at once,
  // under one look deadline; one that did not answer in time is unreachable.
  std::vector<core::ContextBundleItem> context_bundle_items(
      const std::vector<std::string>& ids) const;
  // True for Internal, false for External, none when not indexed or of another origin.
  std::optional<bool> recorded_origin_is_internal(const std::string& id) const;

  support::Result<CaptureInventory, IoError> inventory() const;
  // One retention step of at most 256 records not yet visited, looked for from `from` on
  // (the cursor an earlier step returned; the start of the index by default).
  CleanupBatch cleanup_batch(const support::Iso8601Instant& now, std::uint16_t days,
                             const std::set<std::string>& visited,
                             persistence::CleanupCursor from = {});

  // Reading. The file of an External capture is looked at without the index lock, under
  // the look deadline (outside_looks.hpp); a look that did not answer is Unreachable.
  static support::Result<void, CaptureExportError> require_regular_file(
      const std::filesystem::path& path, bool external);
  support::Result<ResolvedCapture, CaptureExportError> prepare_export(const std::string& id) const;
  support::Result<ResolvedPreview, CaptureExportError> prepare_preview(const std::string& id) const;
  support::Result<void, CaptureExportError> commit_export_blocking(const std::string& id);
  // The bytes of the capture's file, opened after the same checks and read from that
  // open file; an External capture's file is opened and read within one look.
  support::Result<PreviewBytes, PreviewReadFailure> read_preview(const std::string& id) const;

  // Deletion: a plan is a value; execution checks every condition again.
  DeletionPlan plan_deletion(DeletionScope scope, std::uint16_t days,
                             const support::Iso8601Instant& now) const;
  DeletionPlan plan_deletion_of(const std::vector<std::string>& ids,
                                const support::Iso8601Instant& now) const;
  DeletionReport execute_deletion_batch(const DeletionPlan& plan, std::span<const std::string> ids);
  // Takes the plan's references to screenshots of the user's out of the index; their files
  // are never touched. `deleted` lists the records removed, `kept` the others.
  DeletionReport forget_references(std::span<const std::string> ids);

  // The same work on the pool; a job that failed or never ran is Interrupted.
  support::Result<StoredCapture, CaptureStoreError> create(support::BlockingPool& pool,
                                                           std::string png);
  support::Result<PendingOwnedImport, CaptureStoreError> create_pending_owned_import(
      support::BlockingPool& pool, std::string png);
  support::Result<void, CaptureExportError> commit_export(support::BlockingPool& pool,
                                                          const std::string& id);
  // A new prompt request file with `content`; its path as single-line UTF-8.
  support::Result<std::string, IoError> create_prompt_file(support::BlockingPool& pool,
                                                           std::string content);
  // Registering a user's screenshot as an External capture, and its claims. Adopt,
  // finish and the start of a failed-show resolution take only the claims lock.
  support::Result<RegisteredExternal, ExternalRegistrationError> register_external_blocking(
      const std::string& path, const std::string& created_at);
  AdoptOutcome adopt_external_registration(const RegisteredExternal& registered, core::DropId drop);
  bool finish_external_registration_for_drop(const std::string& id, core::DropId drop);
  FailedShowResolution begin_external_failed_show_resolution(const std::string& id,
                                                             core::DropId drop);
  support::Result<ExternalRegistrationRollback, CaptureExportError>
  rollback_external_registration_blocking(const std::string& id, std::uint64_t token,
                                          std::optional<core::DropId> drop);
  support::Result<RegisteredExternal, ExternalRegistrationError> register_external(
      support::BlockingPool& pool, std::string path, std::string created_at);
  support::Result<ExternalRegistrationRollback, CaptureExportError> rollback_external_registration(
      support::BlockingPool& pool, std::string id, std::uint64_t token);
  support::Result<ExternalRegistrationRollback, CaptureExportError>
  rollback_adopted_external_registration(support::BlockingPool& pool, std::string id,
                                         core::DropId drop);

  // Rotates the diagnostic logs as of `now` (RFC 3339); the error says why the job did
  // not complete.
  support::Result<LogRotationReport, std::string> rotate_diagnostic_logs(
      support::BlockingPool& pool, std::string now);

 private:
  // Writes the index, less the records at `skipped`, as "captures.json", record by record.
  // Index lock held.
  support::Result<void, persistence::StorageError> write_index(
      const std::set<std::size_t>& skipped = {});
  // Writes the index after a change made to it in place; when the write fails, `undo`
  // puts the index back as it was. Index lock held.
  template <typename Undo>
  support::Result<void, persistence::StorageError> write_changed_index(Undo undo) {
    try {
      auto saved = write_index();
      if (!saved) undo();
      return saved;
    } catch (...) {
      undo();
      throw;
    }
  }
  // Writes the index without the records at `positions`, then drops them. Index lock held.
  support::Result<void, persistence::StorageError> remove_records(
      const std::set<std::size_t>& positions);
  CaptureResidue compensate(const std::string& file_name) const;
  // The checks on a record's file that need no look outside the store: an Internal
  // capture's file in the capture folder, and every record that is neither Internal nor
  // External with an absolute path (Unusable). Index lock held.
  support::Result<ResolvedCapture, CaptureExportError> resolve_stored(
      const CaptureRecord& record) const;
  // The checks on an External capture's file, in a look. No lock held.
  support::Result<void, CaptureExportError> look_at_external(const std::string& path) const;

  CaptureDir dir_;
  CacheDeletionBoundary boundary_;
  std::shared_ptr<const persistence::DomainDir> data_;
  std::shared_ptr<const support::ClockPort> clock_;
  Seams seams_;
  mutable OutsideLooks looks_;

  // Runs the deferred registration rollbacks of the released captures. No lock held.
  std::uint64_t run_deferred_rollbacks(const std::vector<std::string>& ids);

  mutable std::mutex index_mutex_;
  CapturesIndex index_;
  // Records removed from the index in this run; a cleanup cursor counts from it.
  std::uint64_t removals_ = 0;
  // The ids "captures.json" holds as pinned. A release writes the index only to clear one
  // of these: a pin alone never reaches the file, so a Drop writes the index once.
  std::unordered_set<std::string> pinned_on_disk_;
  // Taken after the index lock when both are needed, never the other way round.
  mutable std::mutex claims_mutex_;
  ExternalRegistrationClaims claims_;
};

// Whether `now` is more than `days` whole days after `created`, to the nanosecond; none
// when either text is not RFC 3339.
std::optional<bool> older_than_days(std::string_view created, std::string_view now,
                                    std::uint16_t days);

}  // namespace tarnwick::capture_store
