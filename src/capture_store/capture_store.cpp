/*
 * Stores captures as files plus index records, and later pins, counts, expires and removes them.
 * Storing writes the file first and the index second, so a saved record names a file that was
 * already written and synced; an import rollback goes the other way and drops the record before
 * the file. Index changes run under one mutex and reach disk through write_index, which also
 * refreshes the set of pins the file holds. Removed records add to a running count that lets a
 * cleanup resume from a cursor although positions have shifted. The pool variants at the end wrap
 * this blocking work and turn a job that did not complete into an error of their own.
 */
#include "src/capture_store/capture_store.hpp"

#include <dirent.h>
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "src/capture_store/captures_file.hpp"
#include "src/capture_store/prompt_files.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"

namespace tarnwick::capture_store {

namespace {

// Records one retention step takes up per hold of the index lock.
constexpr std::size_t kCleanupStepSize = 256;

}  // namespace

// Reads only the member that belongs to kind; the other members keep their defaults and carry no
// meaning.
std::string CaptureFailure::message() const {
  switch (kind) {
    case Kind::Name:
      return name.message();
    case Kind::Write:
      return "the capture file could not be written: " + write.message();
    case Kind::Index:
      return "the capture index could not be updated: " + index.display();
    case Kind::IdSpaceExhausted:
      return fmt::format("no unused capture id was found after {} attempts", attempts);
    case Kind::Interrupted:
      return "the capture did not run to completion: " + interrupted;
  }
  // Each enumerator returns above, so this is reached only with a value outside the enumeration.
  return {};
}

// The cause comes first and the residue follows in brackets, so a failure that left nothing behind
// reads as the cause alone.
std::string CaptureStoreError::message() const {
  std::string text = "the capture was not stored: " + cause.message();
  switch (residue.kind) {
    case CaptureResidue::Kind::Nothing:
      break;
    case CaptureResidue::Kind::UnreferencedFile:
      text += fmt::format(" ({} was left behind because it could not be removed: {})",
                          residue.file_name, residue.cleanup.message());
      break;
    case CaptureResidue::Kind::Unknown:
      text += " (whether a capture file was left behind is not known)";
      break;
  }
  return text;
}

// The kinds leave different states: after Persist the record and its file are both still there,
// after FileLeft the record is gone and only the file remains.
std::string PendingOwnedImportRollbackError::message() const {
  switch (kind) {
    case Kind::Persist:
      return "the capture index could not be updated: " + persist.display();
    case Kind::FileLeft:
      return fmt::format("{} could not be removed: {}", file_name, file_error.message());
    case Kind::Interrupted:
      return "the import rollback did not run to completion: " + interrupted;
  }
  return {};
}

// The comparison is strict. With days = 1 the limit is 86,400,000,000,000 ns: a capture exactly
// that old is not older, one nanosecond more is. With days = 0 any positive age counts as older.
std::optional<bool> older_than_days(std::string_view created, std::string_view now,
                                    std::uint16_t days) {
  auto created_ns = support::parse_rfc3339(created);
  auto now_ns = support::parse_rfc3339(now);
  if (!created_ns || !now_ns) return std::nullopt;
  // A creation time at or after now gives false, not an error, and keeps the subtraction below
  // from wrapping.
  if (*now_ns <= *created_ns) return false;
  // Both fit 64 signed bits, so their positive difference fits 64 unsigned bits.
  const std::uint64_t age =
      static_cast<std::uint64_t>(*now_ns) - static_cast<std::uint64_t>(*created_ns);
  // Widening days first makes the whole product 64-bit. The largest value, 65,535 days, is about
  // 5.66e18 ns and still fits.
  const std::uint64_t limit = std::uint64_t{days} * 86'400 * 1'000'000'000;
  return age > limit;
}

// Loads the index, reconciles it with the files on disk and builds the store from the result. Only
// a failed load makes it fail.
support::Result<CaptureStoreOpen, persistence::StorageError> CaptureStore::open(
    CaptureDir dir, std::shared_ptr<const persistence::DomainDir> data,
    std::shared_ptr<const support::ClockPort> clock, Seams seams) {
  TW_ASSIGN_OR_RETURN(auto loaded, persistence::read::load<CapturesFile>(*data));
  // A boundary of its own is needed because the store, which holds the lasting one, does not exist
  // yet. It must be built before dir and seams are moved away below.
  CacheDeletionBoundary boundary(dir.cache_root, seams.deletion);
  const std::size_t removed = reconcile(loaded.document.records, boundary);
  // No Drop is in flight at start-up; the file keeps the pins it holds until the next write.
  std::unordered_set<std::string> pinned_on_disk;
  for (CaptureRecord& record : loaded.document.records) {
    // The id is remembered before the flag is cleared, so that a later release of this capture
    // still knows the file has to be rewritten.
    if (record.refs.active_drop) pinned_on_disk.insert(record.id);
    record.refs.active_drop = false;
  }
  CaptureStoreOpen opened;
  opened.store = std::make_shared<CaptureStore>(std::move(dir), std::move(data), std::move(clock),
                                                std::move(seams), std::move(loaded.document));
  opened.store->pinned_on_disk_ = std::move(pinned_on_disk);
  opened.removed = removed;
  opened.status = loaded.status;
  opened.notice = std::move(loaded.notice);
  return opened;
}

// Members initialise in declaration order, and this list depends on it: boundary_ reads dir_ after
// it is set and the seams parameter before it is moved from, while looks_ reads seams_ after that
// move. Reordering the members in the class would break this.
CaptureStore::CaptureStore(CaptureDir dir, std::shared_ptr<const persistence::DomainDir> data,
                           std::shared_ptr<const support::ClockPort> clock, Seams seams,
                           CapturesIndex index)
    : dir_(std::move(dir)),
      boundary_(dir_.cache_root, seams.deletion),
      data_(std::move(data)),
      clock_(std::move(clock)),
      seams_(std::move(seams)),
      looks_(seams_.outside_look_deadline, seams_.before_outside_look, seams_.outside_disk_of),
      index_(std::move(index)) {}

support::Result<void, persistence::StorageError> CaptureStore::write_index(
    const std::set<std::size_t>& skipped) {
  TW_RETURN_IF_ERROR(persistence::atomic_write::save_with<CapturesFile>(
      *data_,
      [&](persistence::EnvelopeWriter& out) { stream_records(out, index_.records, skipped); },
      persistence::DirectoryFlush::Skip, *seams_.fs));
  // Rebuilt only once the save succeeded. After a failed save the early return above leaves the
  // set describing the file as it was. Skipped records are left out because the file no longer
  // holds them.
  pinned_on_disk_.clear();
  for (std::size_t i = 0; i < index_.records.size(); ++i) {
    if (index_.records[i].refs.active_drop && !skipped.contains(i)) {
      pinned_on_disk_.insert(index_.records[i].id);
    }
  }
  return {};
}

// The file is written before memory changes, so a failed write needs no undo. Positions refer to
// the index as it is on entry and mean nothing after a successful return, since later records move
// forward.
support::Result<void, persistence::StorageError> CaptureStore::remove_records(
    const std::set<std::size_t>& positions) {
  TW_RETURN_IF_ERROR(write_index(positions));
  std::vector<CaptureRecord> kept;
  // The min keeps the subtraction from wrapping if more positions than records are passed.
  kept.reserve(index_.records.size() - std::min(positions.size(), index_.records.size()));
  for (std::size_t i = 0; i < index_.records.size(); ++i) {
    if (!positions.contains(i)) kept.push_back(std::move(index_.records[i]));
  }
  // Must run before the next line replaces the records, as it needs the old size: 10 records with
  // 2 skipped leave 8 and add 2.
  removals_ += index_.records.size() - kept.size();
  index_.records = std::move(kept);
  return {};
}

// Takes back the file of a store that failed. An empty residue means that nothing is left;
// otherwise it carries the file name and the reason the removal failed.
CaptureResidue CaptureStore::compensate(const std::string& file_name) const {
  auto removed = boundary_.delete_regular_file(kCapturesSubtree, file_name);
  if (removed) return {};
  return {CaptureResidue::Kind::UnreferencedFile, file_name, std::move(removed).error()};
}

support::Result<StoredCapture, CaptureStoreError> CaptureStore::store_capture(
    std::string_view png) {
  // One reading of the clock serves both the file name and the record's created_at.
  const std::string now = clock_->now();
  auto created = naming::create_exclusive(dir_.captures, now);
  if (!created) {
    CaptureStoreError error;
    error.cause.kind = CaptureFailure::Kind::Name;
    error.cause.name = std::move(created).error();
    return support::unexpected(std::move(error));
  }
  const std::string file_name = created->path.file_name;
  // For each failure after the file exists: it tries to remove the file and reports the outcome
  // next to the cause.
  const auto fail = [&](CaptureFailure cause) {
    return support::unexpected(CaptureStoreError{compensate(file_name), std::move(cause)});
  };

  std::error_code written = seams_.fs->write_all(created->file.get(), png);
  // Synced before the index is touched, so the index is not saved with a record whose bytes were
  // never flushed.
  if (!written) written = seams_.fs->sync(created->file.get());
  created->file.reset();
  if (written) {
    CaptureFailure cause;
    cause.kind = CaptureFailure::Kind::Write;
    cause.write = IoError{written, {}};
    return fail(std::move(cause));
  }

  // Taken only now, so writing and syncing the image does not hold up other users of the index. It
  // stays held until return, including any removal of the file.
  std::lock_guard lock(index_mutex_);
  // The id is drawn under the same lock that covers the append, so no other thread can add the
  // same id in between.
  std::optional<std::string> id = mint_unique_id(index_.records, seams_.random);
  if (!id) {
    CaptureFailure cause;
    cause.kind = CaptureFailure::Kind::IdSpaceExhausted;
    cause.attempts = kIdDraws;
    return fail(std::move(cause));
  }
  CaptureRecord record;
  record.id = *id;
  record.path = file_name;
  record.created_at = now;
  record.byte_size = png.size();
  index_.records.push_back(std::move(record));
  // The lock has been held since the append, so the last record is still the one just added and
  // pop_back undoes exactly that.
  if (auto saved = write_changed_index([&] { index_.records.pop_back(); }); !saved) {
    CaptureFailure cause;
    cause.kind = CaptureFailure::Kind::Index;
    cause.index = std::move(saved).error();
    return fail(std::move(cause));
  }
  return StoredCapture{*id, created->path.path, file_name, now, png.size()};
}

support::Result<PendingOwnedImportRollback, PendingOwnedImportRollbackError>
CaptureStore::rollback_pending_owned_import_blocking(const std::string& id,
                                                     const std::string& file_name,
                                                     std::uint64_t byte_size,
                                                     const std::string& created_at) {
  {
    std::lock_guard lock(index_mutex_);
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < index_.records.size(); ++i) {
      if (index_.records[i].id == id) {
        position = i;
        break;
      }
    }
    // An unknown id is not an error: there is no record to undo, and the file is not touched.
    if (!position) return PendingOwnedImportRollback::Kept;
    const CaptureRecord& record = index_.records[*position];
    // Only the untouched record of this import is undone: once a Drop pinned it, the user
    // exported it or anything else changed it, it is no longer the import's to take back.
    const bool untouched = record.is_internal() && record.path == file_name &&
                           is_capture_tree_name(record.path) && record.byte_size == byte_size &&
                           record.created_at == created_at && !record.refs.active_drop &&
                           !record.refs.user_exported && record.extra.empty() &&
                           record.refs.extra.empty();
    if (!untouched) return PendingOwnedImportRollback::Kept;
    // Record first, file second. If this write fails, both remain and the import is still intact.
    if (auto saved = remove_records({*position}); !saved) {
      PendingOwnedImportRollbackError error;
      error.kind = PendingOwnedImportRollbackError::Kind::Persist;
      error.persist = std::move(saved).error();
      return support::unexpected(std::move(error));
    }
  }
  // Runs after the lock's scope has ended. The record is already gone, so a failure here leaves a
  // file behind and is reported as FileLeft.
  auto removed = boundary_.delete_regular_file(kCapturesSubtree, file_name);
  if (!removed) {
    PendingOwnedImportRollbackError error;
    error.kind = PendingOwnedImportRollbackError::Kind::FileLeft;
    error.file_name = file_name;
    error.file_error = std::move(removed).error();
    return support::unexpected(std::move(error));
  }
  return PendingOwnedImportRollback::Removed;
}

// Each id is counted once per occurrence. For {a, a, x} with a unpinned and x not indexed, the
// result is one pinned, one already pinned and one unknown.
CaptureBatchPin CaptureStore::pin_active_drop_batch(const std::vector<std::string>& ids) {
  CaptureBatchPin counts;
  std::lock_guard lock(index_mutex_);
  for (const std::string& id : ids) {
    CaptureRecord* record = index_.find(id);
    if (record == nullptr) {
      ++counts.unknown;
    } else if (record->refs.active_drop) {
      ++counts.already_pinned;
    } else {
      record->refs.active_drop = true;
      ++counts.pinned;
    }
  }
  return counts;
}

support::Result<CaptureBatchRelease, persistence::StorageError>
CaptureStore::release_active_drop_batch(const std::vector<std::string>& ids) {
  CaptureBatchRelease counts;
  std::unique_lock lock(index_mutex_);
  // These pointers into the record vector stay valid because the lock is held and nothing adds or
  // removes records before they are last used.
  std::vector<CaptureRecord*> released;
  bool pinned_on_disk = false;
  for (const std::string& id : ids) {
    CaptureRecord* record = index_.find(id);
    if (record == nullptr) {
      ++counts.unknown;
    } else if (!record->refs.active_drop) {
      ++counts.not_pinned;
    } else {
      record->refs.active_drop = false;
      released.push_back(record);
      pinned_on_disk = pinned_on_disk || pinned_on_disk_.contains(id);
      ++counts.released;
    }
  }
  // Only a pin that a write took into the file needs another write to clear it.
  if (pinned_on_disk) {
    // A failed write sets the pins again and returns at once, so no deferred rollback runs for
    // captures that are still pinned.
    TW_RETURN_IF_ERROR(write_changed_index([&] {
      for (CaptureRecord* record : released) record->refs.active_drop = true;
    }));
  }
  // run_deferred_rollbacks is declared to run with no lock held, and this mutex is not recursive.
  lock.unlock();
  // A registration rolled back while its capture was pinned finishes now that it is not.
  counts.failed_rollbacks = run_deferred_rollbacks(ids);
  return counts;
}

std::optional<bool> CaptureStore::recorded_origin_is_internal(const std::string& id) const {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr || record->origin.kind == Origin::Kind::Other) return std::nullopt;
  return record->is_internal();
}

support::Result<CaptureInventory, IoError> CaptureStore::inventory() const {
  // A capture folder that fails this check is an error for the caller, whereas a listing that
  // fails further down is only counted as unreadable.
  TW_RETURN_IF_ERROR(CacheDeletionBoundary::open_subdirectory(dir_.cache_root, kCapturesSubtree));
  CaptureInventory counts;
  std::lock_guard lock(index_mutex_);
  // The views point into the records' own paths, which is sound only while the lock keeps the
  // index unchanged.
  std::unordered_set<std::string_view> named;
  for (const CaptureRecord& record : index_.records) {
    named.insert(record.path);
    if (record.is_internal() && record.refs.protects()) ++counts.protected_records;
  }
  DIR* listing = ::opendir(dir_.captures.c_str());
  if (listing == nullptr) {
    ++counts.unreadable;
    return counts;
  }
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // has to be cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      // A listing that breaks off counts once; what it would have listed is unknown.
      if (errno != 0) ++counts.unreadable;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!support::is_valid_utf8(name)) {
      ++counts.unreadable;
    } else if (name.ends_with(".png") && !named.contains(name)) {
      ++counts.unindexed;
    }
  }
  ::closedir(listing);
  return counts;
}

// Works in two passes under one lock: the first sorts the records into visited ones and plans, the
// second carries out the plans, and a single index write at the end drops the marked records. Each
// record taken ends up either in visited or marked.
CleanupBatch CaptureStore::cleanup_batch(const support::Iso8601Instant& now, std::uint16_t days,
                                         const std::set<std::string>& visited,
                                         persistence::CleanupCursor from) {
  struct Plan {
    bool forget = false;  // else delete
    std::size_t position = 0;
  };
  CleanupBatch step;
  std::lock_guard lock(index_mutex_);

  // Every record removed since the cursor was made may have moved one place closer to
  // the front; starting that much earlier, and skipping what was visited, misses none.
  // Starting from the front each time would make a cleanup of a large index quadratic.
  const std::uint64_t moved =
      from.removals <= removals_ ? removals_ - from.removals : std::uint64_t{from.position};
  std::size_t i = from.position > moved ? from.position - static_cast<std::size_t>(moved) : 0;
  i = std::min(i, index_.records.size());
  std::vector<std::size_t> taken;
  // Records already visited do not use up the step's allowance, so a step may walk past more than
  // 256 positions.
  for (; i < index_.records.size() && taken.size() < kCleanupStepSize; ++i) {
    if (visited.contains(index_.records[i].id)) {
      ++step.revisited;
    } else {
      taken.push_back(i);
    }
  }
  // Stores the count from before this step's own removals. If the step ends at 256 and then
  // removes 10 records, the next one sees 10 moved and starts at 246, where the first unexamined
  // record now lies.
  step.next = {i, removals_};
  step.examined = taken.size();
  // True only when nothing was taken, so the step that handles the last records still reports
  // false and one more call is needed to learn that the cleanup is done.
  step.complete = taken.empty();

  std::vector<Plan> plans;
  for (std::size_t position : taken) {
    const CaptureRecord& record = index_.records[position];
    if (!record.is_internal()) {
      step.visited.push_back(record.id);
      continue;
    }
    // A protected record never counts as expired, but its file is still checked below, so it is
    // forgotten if the file is gone.
    bool expired = false;
    if (!record.refs.protects()) {
      std::optional<bool> older = older_than_days(record.created_at, now, days);
      if (!older) {
        ++step.unparsable;
        step.visited.push_back(record.id);
        continue;
      }
      expired = *older;
    }
    // Such a path is never passed to the boundary. It counts as a failure only when the record was
    // due for deletion.
    if (!is_capture_tree_name(record.path)) {
      if (expired) ++step.failed;
      step.visited.push_back(record.id);
      continue;
    }
    auto exists = boundary_.capture_exists(record.path);
    if (!exists) {
      ++step.failed;
      step.visited.push_back(record.id);
    } else if (!*exists) {
      plans.push_back({true, position});
    } else if (expired) {
      plans.push_back({false, position});
    } else {
      step.visited.push_back(record.id);
    }
  }

  // Positions are collected and removed together, because removing one at a time would shift those
  // still in the plans.
  std::set<std::size_t> marked;
  for (const Plan& plan : plans) {
    const CaptureRecord& record = index_.records[plan.position];
    if (plan.forget) {
      // Looked at again right before forgetting: if the file is back, the record stays.
      auto exists = boundary_.capture_exists(record.path);
      if (!exists) {
        ++step.failed;
        step.visited.push_back(record.id);
      } else if (*exists) {
        step.visited.push_back(record.id);
      } else {
        ++step.forgotten;
        marked.insert(plan.position);
      }
      continue;
    }
    auto removed = boundary_.delete_regular_file(kCapturesSubtree, record.path);
    if (!removed) {
      ++step.failed;
      step.visited.push_back(record.id);
      continue;
    }
    // A file that vanished before the deletion counts as forgotten, not deleted; the record goes
    // in both cases.
    ++(*removed == DeleteOutcome::Deleted ? step.deleted : step.forgotten);
    marked.insert(plan.position);
  }

  // If the save fails, the files are already gone but their records stay in memory and are not
  // listed as visited. A later cleanup that reaches them finds no file and can forget them then.
  if (!marked.empty() && !remove_records(marked)) step.index_save_failed = true;
  return step;
}

support::Result<StoredCapture, CaptureStoreError> CaptureStore::create(support::BlockingPool& pool,
                                                                       std::string png) {
  // The job holds a shared pointer, so the store outlives it. This requires the store to be owned
  // by a shared_ptr, as open arranges.
  auto job = persistence::run_blocking(
      pool, [self = shared_from_this(), png = std::move(png)] { return self->store_capture(png); });
  // The job's value is itself a result, so a failed store passes through here with its own cause
  // and residue.
  if (job) return std::move(*job);
  CaptureStoreError error;
  // The job may have stopped before or after the file was created, so no claim is made about it.
  error.residue.kind = CaptureResidue::Kind::Unknown;
  error.cause.kind = CaptureFailure::Kind::Interrupted;
  error.cause.interrupted = std::move(job).error();
  return support::unexpected(std::move(error));
}

support::Result<PendingOwnedImport, CaptureStoreError> CaptureStore::create_pending_owned_import(
    support::BlockingPool& pool, std::string png) {
  TW_ASSIGN_OR_RETURN(StoredCapture stored, create(pool, std::move(png)));
  return PendingOwnedImport(std::move(stored), shared_from_this());
}

support::Result<PendingOwnedImportRollback, PendingOwnedImportRollbackError>
PendingOwnedImport::rollback(support::BlockingPool& pool) && {
  // The job gets copies of the store pointer and the capture, so it does not depend on this
  // object. The capture's size and creation time go along to be compared with the record.
  auto job = persistence::run_blocking(pool, [store = store_, capture = capture_] {
    return store->rollback_pending_owned_import_blocking(capture.id, capture.file_name,
                                                         capture.byte_size, capture.created_at);
  });
  if (job) return std::move(*job);
  PendingOwnedImportRollbackError error;
  error.kind = PendingOwnedImportRollbackError::Kind::Interrupted;
  error.interrupted = std::move(job).error();
  return support::unexpected(std::move(error));
}

support::Result<std::string, IoError> CaptureStore::create_prompt_file(support::BlockingPool& pool,
                                                                       std::string content) {
  auto job =
      persistence::run_blocking(pool, [self = shared_from_this(), content = std::move(content)] {
        return prompt_files::create(self->boundary_, content, self->seams_.random);
      });
  if (job) return std::move(*job);
  // The worker's own error text is replaced by a fixed one, since callers expect an IoError here.
  return support::unexpected(
      IoError::with_text(std::errc::io_error, "the request-file worker stopped"));
}

support::Result<LogRotationReport, std::string> CaptureStore::rotate_diagnostic_logs(
    support::BlockingPool& pool, std::string now) {
  // No mapping is needed: the job's error is already the text this method returns.
  return persistence::run_blocking(pool, [self = shared_from_this(), now = std::move(now)] {
    return log_rotation::rotate(self->boundary_, now);
  });
}

}  // namespace tarnwick::capture_store
