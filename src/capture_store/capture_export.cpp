// Reading, export marking and deletion of captures: every read rests on one check that
// the record is still usable and its file is still the plain file the record names; the
// availability of a Drop's images is that check's answer.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "src/capture_store/capture_store.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/path.hpp"
#include "support/rfc3339.hpp"

namespace tarnwick::capture_store {

namespace {

using ExportKind = CaptureExportError::Kind;

CaptureExportError export_error(ExportKind kind) {
  CaptureExportError error;
  error.kind = kind;
  return error;
}

CaptureExportError inspect_error(IoError cause) {
  CaptureExportError error;
  error.kind = ExportKind::Inspect;
  error.inspect = std::move(cause);
  return error;
}

// Not found is FileUnavailable; any other failure to look is Inspect.
CaptureExportError looking_failed(int number) {
  if (number == ENOENT) return export_error(ExportKind::FileUnavailable);
  return inspect_error(IoError::of_errno(number));
}

CaptureExportError looking_failed(const std::error_code& code) {
  // Comparing with std::errc matches by meaning, so the codes that std::filesystem reports get the
  // same split as the raw errno values above.
  if (code == std::errc::no_such_file_or_directory)
    return export_error(ExportKind::FileUnavailable);
  return inspect_error(IoError{code, {}});
}

// Whether `path` lies inside `root`, component by component; both canonical.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  // Whole components are compared, so "/a/bc/x.png" is not inside "/a/b", though a plain string
  // prefix would match.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last element of a root written with a final "/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The canonical path of an External capture, which must be the recorded path itself
// (no link, "." or ".." on the way) and lie outside the cache root.
support::Result<std::filesystem::path, CaptureExportError> canonical_outside_cache(
    const std::string& recorded, const std::filesystem::path& cache_root) {
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(recorded, error);
  if (error) return support::unexpected(looking_failed(error));
  // canonical() resolves links and dots, so a difference shows that the recorded path went through
  // one. If "/u/via" links to "/u/real", then "/u/via/x.png" becomes "/u/real/x.png" and is
  // refused.
  if (!support::paths_equal(canonical.native(), recorded)) {
    return support::unexpected(export_error(ExportKind::Unusable));
  }
  std::filesystem::path root = std::filesystem::canonical(cache_root, error);
  // A missing cache root says nothing about the capture's own file, so even not-found is reported
  // as Inspect here and not as FileUnavailable.
  if (error) return support::unexpected(inspect_error(IoError{error, {}}));
  if (is_inside(canonical, root)) return support::unexpected(export_error(ExportKind::Unusable));
  return canonical;
}

// Whether a record's file lies outside the capture folder, where only a look reaches it.
bool looked_at_outside(const CaptureRecord& record) {
  // An External record with a relative path gives false. It then takes the route for the store's
  // own files, where it is refused as Unusable.
  return record.is_external() && std::filesystem::path(record.path).is_absolute();
}

// Why a look gave no answer: a look that did not answer in time, or that waits behind one
// that did not, leaves its file unreachable.
CaptureExportError unanswered(support::CallShortfall shortfall) {
  if (shortfall.kind != support::CallShortfall::Kind::Interrupted) {
    return export_error(ExportKind::Unreachable);
  }
  CaptureExportError error;
  error.kind = ExportKind::Interrupted;
  error.interrupted = std::move(shortfall.why);
  return error;
}

// An External capture's file: the plain file it names, reached by that path alone and
// outside the cache.
support::Result<void, CaptureExportError> check_external(const std::string& recorded,
                                                         const std::filesystem::path& cache_root) {
  TW_RETURN_IF_ERROR(CaptureStore::require_regular_file(recorded, true));
  TW_RETURN_IF_ERROR(canonical_outside_cache(recorded, cache_root));
  return {};
}

// Opens a capture's file read-only, refusing anything but a regular file.
support::Result<support::UniqueFd, CaptureExportError> open_regular(
    const std::filesystem::path& path) {
  // Without O_NONBLOCK a FIFO in the capture's place would block the open, and with it
  // every job waiting for the index lock; a regular file ignores the flag.
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    // O_NOFOLLOW makes open fail with ELOOP when the last component is a link. Without this line,
    // a file replaced by a link would be reported as Inspect.
    if (errno == ELOOP) return support::unexpected(export_error(ExportKind::Unusable));
    return support::unexpected(looking_failed(errno));
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) {
    return support::unexpected(inspect_error(IoError::last()));
  }
  // The type is taken from the open descriptor and not from the path, so it belongs to the very
  // file that will be read, even if the name is replaced meanwhile.
  if (!S_ISREG(opened.st_mode)) return support::unexpected(export_error(ExportKind::Unusable));
  return file;
}

// Opens an External capture's file: a file of the user's may be hard-linked nowhere
// else, must be reached by its recorded path alone, and must be the very file opened.
support::Result<support::UniqueFd, CaptureExportError> open_external(
    const std::string& recorded, const std::filesystem::path& cache_root) {
  TW_ASSIGN_OR_RETURN(support::UniqueFd file, open_regular(recorded));
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) {
    return support::unexpected(inspect_error(IoError::last()));
  }
  // A count of 0 means the file was unlinked after the open. It passes here, and the path lookups
  // below then find the name gone or leading to another file.
  if (opened.st_nlink > 1) return support::unexpected(export_error(ExportKind::Unusable));
  TW_ASSIGN_OR_RETURN(std::filesystem::path canonical,
                      canonical_outside_cache(recorded, cache_root));
  struct stat named {};
  if (::stat(canonical.c_str(), &named) != 0) {
    return support::unexpected(inspect_error(IoError::last()));
  }
  // The path was checked after the open, so it could by now name a different file. Matching device
  // and inode ties the checked path to the descriptor whose bytes will be returned.
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return support::unexpected(export_error(ExportKind::Unusable));
  }
  return file;
}

// Marks the failure as Read, so a caller can tell bytes that could not be read from a capture that
// did not pass its lookup.
support::Result<std::string, PreviewReadFailure> read_all(support::UniqueFd file) {
  auto bytes = read_preview_file(std::move(file));
  if (bytes) return std::move(*bytes);
  PreviewReadFailure failure;
  failure.kind = PreviewReadFailure::Kind::Read;
  failure.read = std::move(bytes).error();
  return support::unexpected(std::move(failure));
}

// The kind is not set here, so this relies on a fresh PreviewReadFailure being a Lookup failure.
PreviewReadFailure lookup_failure(CaptureExportError error) {
  PreviewReadFailure failure;
  failure.lookup = std::move(error);
  return failure;
}

// An External capture's bytes, opened and read within one look.
support::Result<std::string, PreviewReadFailure> read_external(
    const std::string& recorded, const std::filesystem::path& cache_root) {
  auto opened = open_external(recorded, cache_root);
  if (!opened) return support::unexpected(lookup_failure(std::move(opened).error()));
  return read_all(std::move(*opened));
}

// Whether the record names a file directly in the capture folder. Export marking and the preview
// read use this test too, so it must hold before record.path is joined to the folder. It says
// nothing about protection, which deletion checks separately.
bool deletable(const CaptureRecord& record) {
  return record.is_internal() && is_capture_tree_name(record.path);
}

// A reference to a screenshot of the user's that a deletion may take out of the index:
// neither the Drop in flight nor a registration still under way holds it. Only the
// record goes; the file is the user's.
bool forgettable(const CaptureRecord& record, const ExternalRegistrationClaims& claims) {
  // Each caller in this file holds claims_mutex_ as well as index_mutex_, so neither the claims
  // nor the record can change during the test.
  return record.is_external() && !record.refs.protects() && !claims.claim_sets.contains(record.id);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Subtracting from the maximum keeps the test itself from wrapping. With a at the maximum and b
  // = 5, the room left is 0, and 5 > 0 gives the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Adds a record to a plan, unless it is protected.
void plan_record(DeletionPlan& plan, const CaptureRecord& record,
                 std::optional<std::int64_t>& oldest, std::optional<std::int64_t>& newest) {
  // A protected record adds only to the count of those kept; its size and date stay out of the
  // plan's totals.
  if (record.refs.protects()) {
    ++plan.protected_kept;
    return;
  }
  plan.record_ids.push_back(record.id);
  ++plan.planned;
  plan.bytes = saturating_add(plan.bytes, record.byte_size);
  auto instant = support::parse_rfc3339(record.created_at);
  // A record whose time cannot be parsed is still planned and its bytes counted; it only has no
  // say in the oldest and newest dates.
  if (!instant) return;
  // Instants are compared, not texts, because offsets differ: "2026-01-01T00:00:00+01:00" is 23:00
  // UTC on the day before. The strict comparisons keep the first of two equal instants, and the
  // plan gets the text as recorded.
  if (!oldest || *instant < *oldest) {
    oldest = *instant;
    plan.oldest_created_at = record.created_at;
  }
  if (!newest || *instant > *newest) {
    newest = *instant;
    plan.newest_created_at = record.created_at;
  }
}

}  // namespace

std::string CaptureExportError::message() const {
  switch (kind) {
    case Kind::NotIndexed:
      return "the capture is no longer in Tarnwick's index";
    case Kind::Unusable:
      return "the capture record cannot be used safely";
    case Kind::FileUnavailable:
      return "the capture file is no longer available";
    case Kind::Unreachable:
      return "the capture file did not answer in time; it may be on a disk or network share "
             "that stopped answering";
    case Kind::Inspect:
      return "the capture file could not be checked: " + inspect.message();
    case Kind::Persist:
      return "the capture export could not be saved: " + persist.display();
    case Kind::Interrupted:
      return "the capture export did not finish: " + interrupted;
  }
  return {};
}

core::ContextBundleAvailability CaptureExportError::availability() const {
  switch (kind) {
    case Kind::NotIndexed:
      return core::ContextBundleAvailability::UnknownCapture;
    case Kind::FileUnavailable:
      return core::ContextBundleAvailability::MissingFile;
    case Kind::Unreachable:
      return core::ContextBundleAvailability::Unreachable;
    case Kind::Unusable:
    case Kind::Inspect:
    case Kind::Persist:
    case Kind::Interrupted:
      break;
  }
  return core::ContextBundleAvailability::ValidationFailed;
}

support::Result<void, CaptureExportError> CaptureStore::require_regular_file(
    const std::filesystem::path& path, bool external) {
  struct stat st {};
  // lstat does not follow a link in the last component, so a link put in the file's place is seen
  // as a link and refused. Links in the folders above are followed, which is why check_external
  // also compares the canonical path.
  if (::lstat(path.c_str(), &st) != 0) return support::unexpected(looking_failed(errno));
  if (!S_ISREG(st.st_mode)) return support::unexpected(export_error(ExportKind::Unusable));
  if (external && st.st_nlink != 1) return support::unexpected(export_error(ExportKind::Unusable));
  return {};
}

// The record lives in index_, so callers hold index_mutex_ until this returns, including the look
// at the file.
support::Result<ResolvedCapture, CaptureExportError> CaptureStore::resolve_stored(
    const CaptureRecord& record) const {
  // The name is checked before the join below, because joining an absolute path would replace the
  // capture folder altogether, and "sub/x.png" would reach beneath it.
  if (!record.is_internal() || !is_capture_tree_name(record.path)) {
    return support::unexpected(export_error(ExportKind::Unusable));
  }
  std::filesystem::path path = dir_.captures / record.path;
  TW_RETURN_IF_ERROR(require_regular_file(path, false));
  return ResolvedCapture{std::move(path), record.path};
}

support::Result<void, CaptureExportError> CaptureStore::look_at_external(
    const std::string& path) const {
  // The lambda owns copies of the path and the root, since a look that was given up on may still
  // be running after this method has returned.
  auto answer =
      looks_.start(path, [path, root = dir_.cache_root] { return check_external(path, root); })
          .wait_until(looks_.deadline());
  // Two results are nested here: the outer one tells whether the look answered at all, the inner
  // one what check_external found.
  if (!answer) return support::unexpected(unanswered(std::move(answer).error()));
  return std::move(*answer);
}

support::Result<ResolvedCapture, CaptureExportError> CaptureStore::prepare_export(
    const std::string& id) const {
  TW_ASSIGN_OR_RETURN(ResolvedPreview resolved, prepare_preview(id));
  return std::move(resolved.capture);
}

support::Result<ResolvedPreview, CaptureExportError> CaptureStore::prepare_preview(
    const std::string& id) const {
  // A unique_lock, because the branch for External files must let go of the index before it waits
  // for a look.
  std::unique_lock lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  if (!looked_at_outside(*record)) {
    TW_ASSIGN_OR_RETURN(ResolvedCapture resolved, resolve_stored(*record));
    return ResolvedPreview{std::move(resolved), record->created_at};
  }
  // All that is needed is copied while the lock is held. After the unlock the index may change,
  // and record must not be used again.
  ResolvedPreview resolved{ResolvedCapture{record->path, std::nullopt}, record->created_at};
  lock.unlock();
  TW_RETURN_IF_ERROR(look_at_external(resolved.capture.path.native()));
  return resolved;
}

support::Result<void, CaptureExportError> CaptureStore::commit_export_blocking(
    const std::string& id) {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  if (!deletable(*record)) return support::unexpected(export_error(ExportKind::Unusable));
  // An export already marked succeeds without another index write.
  if (record->refs.user_exported) return {};
  CaptureRecord* exported = index_.find(id);
  exported->refs.user_exported = true;
  // The flag is set first because the save has to include it. The lambda takes it back if saving
  // fails; otherwise memory would claim an export that is not on disk, and the next try would
  // return early without writing.
  if (auto saved = write_changed_index([&] { exported->refs.user_exported = false; }); !saved) {
    CaptureExportError error;
    error.kind = ExportKind::Persist;
    error.persist = std::move(saved).error();
    return support::unexpected(std::move(error));
  }
  return {};
}

support::Result<void, CaptureExportError> CaptureStore::commit_export(support::BlockingPool& pool,
                                                                      const std::string& id) {
  // The job holds a shared pointer to the store, so the store lives until the job is done.
  // shared_from_this requires that a shared_ptr already owns the store.
  auto job = persistence::run_blocking(
      pool, [self = shared_from_this(), id] { return self->commit_export_blocking(id); });
  // A job that ran passes on its own result, success or error. Only a job that gave no result
  // becomes Interrupted.
  if (job) return std::move(*job);
  CaptureExportError error;
  error.kind = ExportKind::Interrupted;
  error.interrupted = std::move(job).error();
  return support::unexpected(std::move(error));
}

support::Result<PreviewBytes, PreviewReadFailure> CaptureStore::read_preview(
    const std::string& id) const {
  std::unique_lock lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) {
    return support::unexpected(lookup_failure(export_error(ExportKind::NotIndexed)));
  }
  PreviewBytes preview{record->created_at, {}};
  if (!looked_at_outside(*record)) {
    if (!deletable(*record)) {
      return support::unexpected(lookup_failure(export_error(ExportKind::Unusable)));
    }
    // Opening under the lock keeps execute_deletion_batch, which takes the same lock, from
    // removing the file between the lookup and the open.
    auto opened = open_regular(dir_.captures / record->path);
    // The read can go on without the lock: an open descriptor still reaches the contents after the
    // name is deleted, and a long read does not hold up other users of the index.
    lock.unlock();
    if (!opened) return support::unexpected(lookup_failure(std::move(opened).error()));
    TW_ASSIGN_OR_RETURN(preview.bytes, read_all(std::move(*opened)));
    return preview;
  }
  const std::string path = record->path;
  lock.unlock();
  // The bytes are read within the look too, not just the file opened, because a share can stop
  // answering in the middle of a read.
  auto read =
      looks_.start(path, [path, root = dir_.cache_root] { return read_external(path, root); })
          .wait_until(looks_.deadline());
  if (!read) return support::unexpected(lookup_failure(unanswered(std::move(read).error())));
  TW_ASSIGN_OR_RETURN(preview.bytes, std::move(*read));
  return preview;
}

core::ContextBundleItem CaptureStore::context_bundle_item(const std::string& id) const {
  // front() is valid because the list version returns one item for each id, unknown ids included.
  return context_bundle_items({id}).front();
}

// Works in three passes: under the lock it settles the store's own files and gathers the External
// ones, then without the lock it starts the looks, and last it collects their answers. Items keep
// the order of ids, duplicates included.
std::vector<core::ContextBundleItem> CaptureStore::context_bundle_items(
    const std::vector<std::string>& ids) const {
  std::vector<core::ContextBundleItem> items;
  items.reserve(ids.size());
  // The External files to look at, each once, with the positions of the ids naming it.
  std::map<std::string, std::vector<std::size_t>> outside;
  {
    std::lock_guard lock(index_mutex_);
    for (std::size_t position = 0; position < ids.size(); ++position) {
      items.push_back({ids[position], core::ContextBundleAvailability::Available});
      const CaptureRecord* record = index_.find(ids[position]);
      if (record == nullptr) {
        items.back().availability = core::ContextBundleAvailability::UnknownCapture;
      } else if (looked_at_outside(*record)) {
        // If ids are a, b, a and a is External, its path gets the positions 0 and 2, and one look
        // answers for both.
        outside[record->path].push_back(position);
      } else if (auto resolved = resolve_stored(*record); !resolved) {
        items.back().availability = resolved.error().availability();
      }
    }
  }
  // Every look starts before any is waited for, so that files on a share that stopped
  // answering cost the list one deadline, not one each.
  const auto deadline = looks_.deadline();
  std::vector<std::pair<support::UnjoinedCalls::Pending<support::Result<void, CaptureExportError>>,
                        const std::vector<std::size_t>*>>
      looks;
  // looks keeps pointers to the position lists inside outside, so the map must not change until
  // the last loop has ended.
  for (const auto& [path, positions] : outside) {
    looks.emplace_back(
        looks_.start(path,
                     [path = path, root = dir_.cache_root] { return check_external(path, root); }),
        &positions);
  }
  for (auto& [look, positions] : looks) {
    auto answer = look.wait_until(deadline);
    const core::ContextBundleAvailability availability =
        !answer    ? unanswered(std::move(answer).error()).availability()
        : !*answer ? answer->error().availability()
                   : core::ContextBundleAvailability::Available;
    for (std::size_t position : *positions) items[position].availability = availability;
  }
  return items;
}

DeletionPlan CaptureStore::plan_deletion(DeletionScope scope, std::uint16_t days,
                                         const support::Iso8601Instant& now) const {
  DeletionPlan plan;
  plan.at = now;
  plan.scope = scope;
  plan.days = days;
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  // index_mutex_ is taken before claims_mutex_, as in plan_deletion_of and forget_references.
  // Taking them the other way round in another thread could deadlock.
  std::lock_guard lock(index_mutex_);
  std::lock_guard claims_lock(claims_mutex_);
  for (const CaptureRecord& record : index_.records) {
    // With every Drop gone, no reference to a screenshot is held any longer; retention is
    // about the files Tarnwick keeps, and leaves references alone.
    if (scope == DeletionScope::All && forgettable(record, claims_)) {
      plan.reference_ids.push_back(record.id);
      continue;
    }
    if (!deletable(record)) continue;
    if (scope == DeletionScope::OlderThan) {
      std::optional<bool> older = older_than_days(record.created_at, now, days);
      // A record whose age cannot be told is left out, not treated as old. This test precedes
      // plan_record so that a protected record too young for the plan is not counted in
      // protected_kept.
      if (!older || !*older) continue;
    }
    plan_record(plan, record, oldest, newest);
  }
  return plan;
}

DeletionPlan CaptureStore::plan_deletion_of(const std::vector<std::string>& ids,
                                            const support::Iso8601Instant& now) const {
  DeletionPlan plan;
  plan.at = now;
  plan.scope = DeletionScope::Ids;
  // As a set, repeated ids collapse and unknown ones simply match nothing. The loop walks the
  // index, so the plan comes out in index order: "b", "nope", "a" gives a, b.
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  std::lock_guard lock(index_mutex_);
  std::lock_guard claims_lock(claims_mutex_);
  for (const CaptureRecord& record : index_.records) {
    if (!wanted.contains(record.id)) continue;
    if (deletable(record)) {
      plan_record(plan, record, oldest, newest);
    } else if (forgettable(record, claims_)) {
      plan.reference_ids.push_back(record.id);
    }
  }
  return plan;
}

// Judges each id afresh against the index as it is now, since pins, exports and files may have
// changed after planning. From the plan only the scope, the instant and the number of days are
// used.
DeletionReport CaptureStore::execute_deletion_batch(const DeletionPlan& plan,
                                                    std::span<const std::string> ids) {
  DeletionReport report;
  // Positions of records to drop. They stay valid through the loop because records are removed
  // only after it, all together.
  std::set<std::size_t> marked;
  std::lock_guard lock(index_mutex_);
  for (const std::string& id : ids) {
    std::optional<std::size_t> position;
    for (std::size_t i = 0; i < index_.records.size(); ++i) {
      if (index_.records[i].id == id) {
        position = i;
        break;
      }
    }
    // An id repeated after its file was dealt with is reported as kept the second time, so the
    // file is not deleted twice.
    if (!position || marked.contains(*position)) {
      report.kept.push_back(id);
      continue;
    }
    const CaptureRecord& record = index_.records[*position];
    bool still_covered = deletable(record) && !record.refs.protects();
    if (still_covered && plan.scope == DeletionScope::OlderThan) {
      // The age is measured from the plan's instant, not from the current time, so a late
      // execution does not reach captures that were too young when the plan was made.
      std::optional<bool> older = older_than_days(record.created_at, plan.at, plan.days);
      still_covered = older && *older;
    }
    if (!still_covered) {
      report.kept.push_back(id);
      continue;
    }
    // The file goes before its record. If it cannot be removed, the record stays in the index and
    // the capture is not lost from view; if it is already missing, the record is dropped all the
    // same.
    auto removed = boundary_.delete_regular_file(kCapturesSubtree, record.path);
    if (!removed) {
      report.failed.push_back(id);
      continue;
    }
    (*removed == DeleteOutcome::Deleted ? report.deleted : report.missing).push_back(id);
    marked.insert(*position);
  }
  // When the index cannot be saved, the lists stay as they are, because the files they name are
  // already gone.
  if (!marked.empty() && !remove_records(marked)) report.index_save_failed = true;
  return report;
}

DeletionReport CaptureStore::forget_references(std::span<const std::string> ids) {
  DeletionReport report;
  std::set<std::size_t> marked;
  std::lock_guard lock(index_mutex_);
  std::lock_guard claims_lock(claims_mutex_);
  for (const std::string& id : ids) {
    const auto found = std::find_if(index_.records.begin(), index_.records.end(),
                                    [&](const CaptureRecord& record) { return record.id == id; });
    const auto position = static_cast<std::size_t>(found - index_.records.begin());
    // The test for end() must come first, as forgettable dereferences found. Claims and protection
    // are checked again here because either may have appeared since planning.
    if (found == index_.records.end() || marked.contains(position) ||
        !forgettable(*found, claims_)) {
      report.kept.push_back(id);
      continue;
    }
    report.deleted.push_back(id);
    marked.insert(position);
  }
  // Only the index was to change, so if removing the records fails nothing has been forgotten, and
  // the ids move from deleted to kept.
  if (!marked.empty() && !remove_records(marked)) {
    report.index_save_failed = true;
    report.kept.insert(report.kept.end(), report.deleted.begin(), report.deleted.end());
    report.deleted.clear();
  }
  return report;
}

}  // namespace tarnwick::capture_store
