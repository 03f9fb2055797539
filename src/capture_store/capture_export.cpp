// Reading, export marking and deletion of captures: every read rests on one check that
// the record is still usable and its file is still the plain file the record names.

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <unordered_set>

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
  if (code == std::errc::no_such_file_or_directory)
    return export_error(ExportKind::FileUnavailable);
  return inspect_error(IoError{code, {}});
}

// Whether `path` lies inside `root`, component by component; both canonical.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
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
  if (!support::paths_equal(canonical.native(), recorded)) {
    return support::unexpected(export_error(ExportKind::Unusable));
  }
  std::filesystem::path root = std::filesystem::canonical(cache_root, error);
  if (error) return support::unexpected(inspect_error(IoError{error, {}}));
  if (is_inside(canonical, root)) return support::unexpected(export_error(ExportKind::Unusable));
  return canonical;
}

bool deletable(const CaptureRecord& record) {
  return record.is_internal() && is_capture_tree_name(record.path);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Adds a record to a plan, unless it is protected.
void plan_record(DeletionPlan& plan, const CaptureRecord& record,
                 std::optional<std::int64_t>& oldest, std::optional<std::int64_t>& newest) {
  if (record.refs.protects()) {
    ++plan.protected_kept;
    return;
  }
  plan.record_ids.push_back(record.id);
  ++plan.planned;
  plan.bytes = saturating_add(plan.bytes, record.byte_size);
  auto instant = support::parse_rfc3339(record.created_at);
  if (!instant) return;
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
    case Kind::Inspect:
      return "the capture file could not be checked: " + inspect.message();
    case Kind::Persist:
      return "the capture export could not be saved: " + persist.display();
    case Kind::Interrupted:
      return "the capture export did not finish: " + interrupted;
  }
  return {};
}

support::Result<void, CaptureExportError> CaptureStore::require_regular_file(
    const std::filesystem::path& path, bool external) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return support::unexpected(looking_failed(errno));
  if (!S_ISREG(st.st_mode)) return support::unexpected(export_error(ExportKind::Unusable));
  if (external && st.st_nlink != 1) return support::unexpected(export_error(ExportKind::Unusable));
  return {};
}

support::Result<ResolvedCapture, CaptureExportError> CaptureStore::resolve_for_read(
    const CaptureRecord& record) const {
  switch (record.origin.kind) {
    case Origin::Kind::Internal: {
      if (!is_capture_tree_name(record.path)) {
        return support::unexpected(export_error(ExportKind::Unusable));
      }
      std::filesystem::path path = dir_.captures / record.path;
      TW_RETURN_IF_ERROR(require_regular_file(path, false));
      return ResolvedCapture{std::move(path), record.path};
    }
    case Origin::Kind::External: {
      if (!std::filesystem::path(record.path).is_absolute()) {
        return support::unexpected(export_error(ExportKind::Unusable));
      }
      TW_RETURN_IF_ERROR(require_regular_file(record.path, true));
      TW_RETURN_IF_ERROR(canonical_outside_cache(record.path, dir_.cache_root));
      return ResolvedCapture{record.path, std::nullopt};
    }
    case Origin::Kind::Other:
      break;
  }
  return support::unexpected(export_error(ExportKind::Unusable));
}

support::Result<ResolvedCapture, CaptureExportError> CaptureStore::prepare_export(
    const std::string& id) const {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  return resolve_for_read(*record);
}

support::Result<ResolvedPreview, CaptureExportError> CaptureStore::prepare_preview(
    const std::string& id) const {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  TW_ASSIGN_OR_RETURN(ResolvedCapture resolved, resolve_for_read(*record));
  return ResolvedPreview{std::move(resolved), record->created_at};
}

support::Result<void, CaptureExportError> CaptureStore::commit_export_blocking(
    const std::string& id) {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  if (!deletable(*record)) return support::unexpected(export_error(ExportKind::Unusable));
  if (record->refs.user_exported) return {};
  CaptureRecord* exported = index_.find(id);
  exported->refs.user_exported = true;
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
  auto job = persistence::run_blocking(
      pool, [self = shared_from_this(), id] { return self->commit_export_blocking(id); });
  if (job) return std::move(*job);
  CaptureExportError error;
  error.kind = ExportKind::Interrupted;
  error.interrupted = std::move(job).error();
  return support::unexpected(std::move(error));
}

support::Result<PreparedPreview, CaptureExportError> CaptureStore::open_preview(
    const std::string& id) const {
  std::lock_guard lock(index_mutex_);
  const CaptureRecord* record = index_.find(id);
  if (record == nullptr) return support::unexpected(export_error(ExportKind::NotIndexed));
  std::filesystem::path path;
  if (deletable(*record)) {
    path = dir_.captures / record->path;
  } else if (record->is_external() && std::filesystem::path(record->path).is_absolute()) {
    path = record->path;
  } else {
    return support::unexpected(export_error(ExportKind::Unusable));
  }

  // Without O_NONBLOCK a FIFO in the capture's place would block the open, and with it
  // every job waiting for the index lock; a regular file ignores the flag.
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid()) {
    if (errno == ELOOP) return support::unexpected(export_error(ExportKind::Unusable));
    return support::unexpected(looking_failed(errno));
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) {
    return support::unexpected(inspect_error(IoError::last()));
  }
  if (!S_ISREG(opened.st_mode)) return support::unexpected(export_error(ExportKind::Unusable));

  if (record->is_external()) {
    // A file of the user's may be hard-linked nowhere else, must be reached by its
    // recorded path alone, and must be the very file that was opened.
    if (opened.st_nlink > 1) return support::unexpected(export_error(ExportKind::Unusable));
    TW_ASSIGN_OR_RETURN(std::filesystem::path canonical,
                        canonical_outside_cache(record->path, dir_.cache_root));
    struct stat named {};
    if (::stat(canonical.c_str(), &named) != 0) {
      return support::unexpected(inspect_error(IoError::last()));
    }
    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
      return support::unexpected(export_error(ExportKind::Unusable));
    }
  }
  return PreparedPreview{record->created_at, std::move(file)};
}

DeletionPlan CaptureStore::plan_deletion(DeletionScope scope, std::uint16_t days,
                                         const support::Iso8601Instant& now) const {
  DeletionPlan plan;
  plan.at = now;
  plan.scope = scope;
  plan.days = days;
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  std::lock_guard lock(index_mutex_);
  for (const CaptureRecord& record : index_.records) {
    if (!deletable(record)) continue;
    if (scope == DeletionScope::OlderThan) {
      std::optional<bool> older = older_than_days(record.created_at, now, days);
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
  const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
  std::optional<std::int64_t> oldest;
  std::optional<std::int64_t> newest;
  std::lock_guard lock(index_mutex_);
  for (const CaptureRecord& record : index_.records) {
    if (wanted.contains(record.id) && deletable(record)) {
      plan_record(plan, record, oldest, newest);
    }
  }
  return plan;
}

DeletionReport CaptureStore::execute_deletion_batch(const DeletionPlan& plan,
                                                    std::span<const std::string> ids) {
  DeletionReport report;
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
    if (!position || marked.contains(*position)) {
      report.kept.push_back(id);
      continue;
    }
    const CaptureRecord& record = index_.records[*position];
    bool still_covered = deletable(record) && !record.refs.protects();
    if (still_covered && plan.scope == DeletionScope::OlderThan) {
      std::optional<bool> older = older_than_days(record.created_at, plan.at, plan.days);
      still_covered = older && *older;
    }
    if (!still_covered) {
      report.kept.push_back(id);
      continue;
    }
    auto removed = boundary_.delete_regular_file(kCapturesSubtree, record.path);
    if (!removed) {
      report.failed.push_back(id);
      continue;
    }
    (*removed == DeleteOutcome::Deleted ? report.deleted : report.missing).push_back(id);
    marked.insert(*position);
  }
  if (!marked.empty() && !remove_records(marked)) report.index_save_failed = true;
  return report;
}

}  // namespace tarnwick::capture_store
