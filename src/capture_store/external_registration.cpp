// Registering a user's screenshot as an External capture, the claims on it, and their
// rollback; the capture store's methods for it.

#include "src/capture_store/external_registration.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "src/capture_store/capture_store.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::capture_store {

namespace {

using Kind = ExternalRegistrationError::Kind;

support::Unexpected<ExternalRegistrationError> refuse(Kind kind) {
  ExternalRegistrationError error;
  error.kind = kind;
  return support::unexpected(std::move(error));
}

// Keeps the system error number next to the kind, so that message() can print the cause.
support::Unexpected<ExternalRegistrationError> refuse_io(Kind kind, int number) {
  ExternalRegistrationError error;
  error.kind = kind;
  error.io = IoError::of_errno(number);
  return support::unexpected(std::move(error));
}

// Whether `path` is `root` or lies below it, compared by whole components; empty
// components (a trailing slash) do not count.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto part = path.begin();
  for (const std::filesystem::path& root_part : root) {
    if (root_part.empty()) continue;
    while (part != path.end() && part->empty()) ++part;
    // A path that runs out first is a parent of the root, not inside it. Whole components are
    // compared, so /data/cachet is not within /data/cache although the text begins alike.
    if (part == path.end() || *part != root_part) return false;
    ++part;
  }
  return true;
}

// Whether valid UTF-8 `text` holds a C0 or C1 control character or DEL.
bool has_control_character(std::string_view text) {
  // Each round cuts one decoded character off the front. The decoder needs valid UTF-8, so callers
  // check that first; empty text gives false.
  while (!text.empty()) {
    const support::Utf8Front front = support::decode_utf8_front(text);
    if (support::is_control(front.scalar)) return true;
    text.remove_prefix(front.length);
  }
  return false;
}

// What a look at a screenshot found: its size and canonical path.
struct InspectedScreenshot {
  std::uint64_t byte_size = 0;
  std::filesystem::path canonical;
};

// Opens the screenshot and checks that it is a plain file of its own, outside the cache,
// that its path leads to that very file; on a look's thread, without any lock.
support::Result<InspectedScreenshot, ExternalRegistrationError> inspect_screenshot(
    const std::filesystem::path& path, const std::filesystem::path& cache_root,
    const std::function<void()>& after_open) {
  // Without O_NONBLOCK a FIFO put in the screenshot's place would block the open forever;
  // a regular file ignores the flag.
  support::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // O_NOFOLLOW makes the open fail with ELOOP when the last component is a symbolic link, which is
  // therefore reported as not being a regular file.
  if (!file.valid()) {
    if (errno == ENOENT) return refuse(Kind::MissingFile);
    if (errno == ELOOP) return refuse(Kind::NotARegularFile);
    return refuse_io(Kind::Inspect, errno);
  }
  // The descriptor is asked, not the path, so the type, link count and size belong to the opened
  // file even if the name is moved meanwhile.
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return refuse_io(Kind::Inspect, errno);
  if (!S_ISREG(opened.st_mode)) return refuse(Kind::NotARegularFile);
  // A second link may be a name inside the cache for the same bytes.
  if (opened.st_nlink >= 2) return refuse(Kind::InsideTarnwickCache);
  // Checked before the cast, because a size of -1 would turn into 18446744073709551615.
  if (opened.st_size < 0) return refuse(Kind::NotARegularFile);
  const auto byte_size = static_cast<std::uint64_t>(opened.st_size);
  if (after_open) after_open();

  std::error_code failed;
  // O_NOFOLLOW guards just the last component, so links in the parent folders are resolved here. A
  // file removed since the open shows up as missing.
  std::filesystem::path canonical = std::filesystem::canonical(path, failed);
  if (failed) {
    if (failed == std::errc::no_such_file_or_directory) return refuse(Kind::MissingFile);
    return refuse_io(Kind::Inspect, failed.value());
  }
  // The caller compared the path as it was typed; this repeats the test on the resolved one,
  // because a linked parent folder can lead into the cache.
  if (lies_within(canonical, cache_root)) return refuse(Kind::InsideTarnwickCache);
  struct stat named {};
  if (::stat(canonical.c_str(), &named) != 0) return refuse_io(Kind::Inspect, errno);
  // Device and inode together identify a file. If the canonical path now names another one, the
  // size read above would be recorded for the wrong file.
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
    return refuse(Kind::ChangedDuringRegistration);
  }
  return InspectedScreenshot{byte_size, std::move(canonical)};
}

// With no default case, a compiler can warn when a new kind is left out; the return after the
// switch serves values outside the enum.
std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::NotAbsolute:
      return "NotAbsolute";
    case Kind::PathNotUnicode:
      return "PathNotUnicode";
    case Kind::ControlCharacterInPath:
      return "ControlCharacterInPath";
    case Kind::InsideTarnwickCache:
      return "InsideTarnwickCache";
    case Kind::MissingFile:
      return "MissingFile";
    case Kind::NotARegularFile:
      return "NotARegularFile";
    case Kind::Inspect:
      return "Inspect";
    case Kind::Unreachable:
      return "Unreachable";
    case Kind::CacheRootInspect:
      return "CacheRootInspect";
    case Kind::ChangedDuringRegistration:
      return "ChangedDuringRegistration";
    case Kind::IdSpaceExhausted:
      return "IdSpaceExhausted";
    case Kind::ClaimTokenSpaceExhausted:
      return "ClaimTokenSpaceExhausted";
    case Kind::Persist:
      return "Persist";
    case Kind::Interrupted:
      return "Interrupted";
  }
  return "Unknown";
}

CaptureExportError persist_error(persistence::StorageError cause) {
  CaptureExportError error;
  error.kind = CaptureExportError::Kind::Persist;
  error.persist = std::move(cause);
  return error;
}

CaptureExportError interrupted_error(std::string why) {
  CaptureExportError error;
  error.kind = CaptureExportError::Kind::Interrupted;
  error.interrupted = std::move(why);
  return error;
}

}  // namespace

// Only the fields that belong to the kind are read, the others keep their defaults. Three attempts
// would print as IdSpaceExhausted(attempts: 3).
std::string ExternalRegistrationError::message() const {
  switch (kind) {
    case Kind::Inspect:
    case Kind::CacheRootInspect:
      return fmt::format("{}({})", kind_name(kind), io.message());
    case Kind::IdSpaceExhausted:
      return fmt::format("{}(attempts: {})", kind_name(kind), attempts);
    case Kind::Persist:
      return fmt::format("{}({})", kind_name(kind), persist.display());
    case Kind::Interrupted:
      return fmt::format("{}({})", kind_name(kind), interrupted);
    default:
      return std::string(kind_name(kind));
  }
}

// Looks at the file first, without a lock, then finds or adds its record under the index lock. The
// claim is issued last, once the index is saved, so a failed registration leaves no open token
// behind.
support::Result<RegisteredExternal, ExternalRegistrationError>
CaptureStore::register_external_blocking(const std::string& path_text,
                                         const std::string& created_at) {
  const std::filesystem::path path(path_text);
  if (!path.is_absolute()) return refuse(Kind::NotAbsolute);
  if (lies_within(path, dir_.cache_root)) return refuse(Kind::InsideTarnwickCache);
  std::error_code failed;
  // The look compares canonical paths, so the root must be canonical too; otherwise a cache
  // reached through a link would not be recognised.
  const std::filesystem::path cache_root = std::filesystem::canonical(dir_.cache_root, failed);
  if (failed) return refuse_io(Kind::CacheRootInspect, failed.value());

  // The screenshot lies outside the store, perhaps on a share that stopped answering.
  auto looked = looks_
                    .start(path_text,
                           [path, cache_root, after_open = seams_.after_external_open] {
                             // The lambda owns copies of its inputs, because the look may still be
                             // running after the wait below has given up.
                             return inspect_screenshot(path, cache_root, after_open);
                           })
                    .wait_until(looks_.deadline());
  if (!looked) {
    if (looked.error().kind != support::CallShortfall::Kind::Interrupted) {
      return refuse(Kind::Unreachable);
    }
    ExternalRegistrationError error;
    error.kind = Kind::Interrupted;
    error.interrupted = "the look at the screenshot did not finish: " + looked.error().why;
    return support::unexpected(std::move(error));
  }
  // Two results are nested: the outer one says whether the look finished in time, the inner one
  // what it found.
  if (!*looked) return support::unexpected(std::move(*looked).error());
  const std::uint64_t byte_size = (*looked)->byte_size;
  const std::filesystem::path canonical = std::move((*looked)->canonical);

  // Taken only after the look, so a stalled share cannot hold up other users of the index. It is
  // kept to the end, so the search, the change and its undo see the same records.
  std::lock_guard index_lock(index_mutex_);
  const std::string& canonical_text = canonical.native();
  if (!support::is_valid_utf8(canonical_text)) return refuse(Kind::PathNotUnicode);
  if (has_control_character(canonical_text)) return refuse(Kind::ControlCharacterInPath);
  const auto existing =
      std::find_if(index_.records.begin(), index_.records.end(), [&](const CaptureRecord& r) {
        // Both the path and the creation time must match; the same file registered with another
        // created_at gets a record of its own.
        return r.is_external() && r.path == canonical_text && r.created_at == created_at;
      });

  // Locks the claims while the index lock is already held. The rollback takes the two in the same
  // order, and reversing it anywhere could deadlock.
  auto reserve = [&]() {
    std::lock_guard claims_lock(claims_mutex_);
    return claims_.reserve_token();
  };
  // Separate from reserve, so that the index can be saved between the two; if the save fails, the
  // reserved number is simply never issued.
  auto record_claim = [&](const std::string& id, std::uint64_t token, bool created) {
    std::lock_guard claims_lock(claims_mutex_);
    claims_.issue(id, token, created);
  };
  auto persist_failed = [](persistence::StorageError cause) {
    ExternalRegistrationError error;
    error.kind = Kind::Persist;
    error.persist = std::move(cause);
    return support::unexpected(std::move(error));
  };

  if (existing != index_.records.end()) {
    const std::string id = existing->id;
    std::optional<std::uint64_t> token = reserve();
    if (!token) return refuse(Kind::ClaimTokenSpaceExhausted);
    // An unchanged size needs no write. If it grew from 100 to 250, the record takes 250 while
    // recorded keeps 100 for the undo callback.
    if (existing->byte_size != byte_size) {
      const std::uint64_t recorded = std::exchange(existing->byte_size, byte_size);
      if (auto saved = write_changed_index([&] { existing->byte_size = recorded; }); !saved) {
        return persist_failed(std::move(saved).error());
      }
    }
    // Passing false marks the record as older than this claim, so rolling back this claim alone
    // does not delete it.
    record_claim(id, *token, false);
    return RegisteredExternal{id, byte_size, *token};
  }

  std::optional<std::string> id = mint_unique_id(index_.records, seams_.random);
  if (!id) {
    ExternalRegistrationError error;
    error.kind = Kind::IdSpaceExhausted;
    error.attempts = kIdDraws;
    return support::unexpected(std::move(error));
  }
  CaptureRecord record;
  record.id = *id;
  record.path = canonical_text;
  record.created_at = created_at;
  record.byte_size = byte_size;
  record.origin = Origin::external();
  // Reserved before the record is added, so running out of tokens leaves the index untouched.
  std::optional<std::uint64_t> token = reserve();
  if (!token) return refuse(Kind::ClaimTokenSpaceExhausted);
  index_.records.push_back(std::move(record));
  // Undoing with pop_back is right only while the new record is still the last one, which the held
  // index lock ensures.
  if (auto saved = write_changed_index([&] { index_.records.pop_back(); }); !saved) {
    return persist_failed(std::move(saved).error());
  }
  record_claim(*id, *token, true);
  return RegisteredExternal{*id, byte_size, *token};
}

// Takes the claims lock alone, so an adoption need not wait while a registration writes the index.
AdoptOutcome CaptureStore::adopt_external_registration(const RegisteredExternal& registered,
                                                       core::DropId drop) {
  std::lock_guard lock(claims_mutex_);
  return claims_.adopt(registered.id, registered.token, drop.value);
}

// False means that the Drop was already settled or that the capture has no claims; true covers a
// finish parked for a later adoption as well.
bool CaptureStore::finish_external_registration_for_drop(const std::string& id, core::DropId drop) {
  std::lock_guard lock(claims_mutex_);
  return claims_.finish(id, drop.value);
}

FailedShowResolution CaptureStore::begin_external_failed_show_resolution(const std::string& id,
                                                                         core::DropId drop) {
  std::lock_guard lock(claims_mutex_);
  return claims_.begin_failed_show(id, drop.value);
}

// Closes one token and deletes the record only if this was the last open token, a registration
// created the record, and no Drop pins it. In every other successful case the answer is Kept.
support::Result<ExternalRegistrationRollback, CaptureExportError>
CaptureStore::rollback_external_registration_blocking(const std::string& id, std::uint64_t token,
                                                      std::optional<core::DropId> drop) {
  // Both locks are held through the removal, so no claim can be issued or adopted between the
  // checks and the delete.
  std::lock_guard index_lock(index_mutex_);
  std::lock_guard claims_lock(claims_mutex_);
  auto found = claims_.claim_sets.find(id);
  // A token that is already closed is no error, so repeating a finished rollback changes nothing.
  if (found == claims_.claim_sets.end() || !found->second.tokens.contains(token)) {
    return ExternalRegistrationRollback::Kept;
  }
  ExternalClaimSet& set = found->second;
  // Remembers the Drop outside the claim set, which may be erased; a later finish for the same
  // pair then returns false.
  auto note_pair = [&] {
    if (drop) claims_.settled_pairs.insert({id, drop->value});
  };
  // Other registrations still rely on the record. With tokens 4 and 5 open, rolling back 4 leaves
  // 5, and created stays as it was, so the rollback of 5 may still remove the record.
  if (set.tokens.size() > 1) {
    set.tokens.erase(token);
    std::erase_if(set.adopted, [&](const auto& entry) { return entry.second == token; });
    if (drop) set.settled_drops.insert(drop->value);
    note_pair();
    return ExternalRegistrationRollback::Kept;
  }
  // created is false when the record was there before these claims or a Drop has settled on it.
  // Then, as when the record is gone, only the claims are dropped.
  const CaptureRecord* record = set.created ? index_.find(id) : nullptr;
  if (record == nullptr || !record->is_external()) {
    claims_.claim_sets.erase(found);
    note_pair();
    return ExternalRegistrationRollback::Kept;
  }
  // The token stays open in the set, so the postponed rollback will pass the token check when it
  // runs.
  if (record->refs.active_drop) {
    // The Drop in flight still shows the capture; the release of its pin finishes this.
    set.deferred_rollback =
        DeferredRollback{drop ? std::optional<std::uint64_t>(drop->value) : std::nullopt, token};
    note_pair();
    return ExternalRegistrationRollback::Kept;
  }
  // The distance from the start of the vector is the index: the third record gives 2. It is taken
  // before the removal, which can leave record dangling.
  const auto position = static_cast<std::size_t>(record - index_.records.data());
  // On a failed save the claims are left in place, so the same token can be rolled back again.
  if (auto saved = remove_records({position}); !saved) {
    return support::unexpected(persist_error(std::move(saved).error()));
  }
  claims_.claim_sets.erase(found);
  note_pair();
  return ExternalRegistrationRollback::Removed;
}

// Runs the rollbacks postponed for the given captures and returns how many failed; an id with
// nothing postponed is skipped and not counted.
std::uint64_t CaptureStore::run_deferred_rollbacks(const std::vector<std::string>& ids) {
  std::uint64_t failed = 0;
  for (const std::string& id : ids) {
    std::optional<DeferredRollback> deferred;
    {
      // The note is taken out in a scope of its own, because the rollback locks the index before
      // the claims and must not be called with the claims lock held.
      std::lock_guard lock(claims_mutex_);
      auto found = claims_.claim_sets.find(id);
      if (found != claims_.claim_sets.end())
        deferred = std::exchange(found->second.deferred_rollback, {});
    }
    if (!deferred) continue;
    std::optional<core::DropId> drop;
    if (deferred->drop) drop = core::DropId{*deferred->drop};
    auto done = rollback_external_registration_blocking(id, deferred->token, drop);
    // One immediate second try; it can work because a failed rollback keeps its token open.
    if (!done) done = rollback_external_registration_blocking(id, deferred->token, drop);
    if (done) continue;
    support::diag("a deferred screenshot registration rollback failed: " + done.error().message());
    {
      // Kept for the next release, unless the claims moved on meanwhile.
      std::lock_guard lock(claims_mutex_);
      auto found = claims_.claim_sets.find(id);
      // A newer note, left while the lock was free, is not overwritten, and an erased set is not
      // created again.
      if (found != claims_.claim_sets.end() && !found->second.deferred_rollback) {
        found->second.deferred_rollback = deferred;
      }
    }
    ++failed;
  }
  return failed;
}

support::Result<RegisteredExternal, ExternalRegistrationError> CaptureStore::register_external(
    support::BlockingPool& pool, std::string path, std::string created_at) {
  // The job holds a shared pointer to the store, which keeps it alive until the work is done.
  auto job = persistence::run_blocking(pool, [self = shared_from_this(), path = std::move(path),
                                              created_at = std::move(created_at)] {
    return self->register_external_blocking(path, created_at);
  });
  // A refusal by the registration travels inside the job's value; only a job that did not finish
  // reaches the lines below.
  if (job) return std::move(*job);
  ExternalRegistrationError error;
  error.kind = Kind::Interrupted;
  error.interrupted = std::move(job).error();
  return support::unexpected(std::move(error));
}

support::Result<ExternalRegistrationRollback, CaptureExportError>
CaptureStore::rollback_external_registration(support::BlockingPool& pool, std::string id,
                                             std::uint64_t token) {
  auto job =
      persistence::run_blocking(pool, [self = shared_from_this(), id = std::move(id), token] {
        // No Drop is involved here, so no settled pair is noted.
        return self->rollback_external_registration_blocking(id, token, std::nullopt);
      });
  if (job) return std::move(*job);
  return support::unexpected(interrupted_error(std::move(job).error()));
}

// Finds the token through the Drop that adopted it, then rolls that token back on the pool.
// Without an adoption it only parks the outcome.
support::Result<ExternalRegistrationRollback, CaptureExportError>
CaptureStore::rollback_adopted_external_registration(support::BlockingPool& pool, std::string id,
                                                     core::DropId drop) {
  std::optional<std::uint64_t> token;
  {
    std::lock_guard lock(claims_mutex_);
    auto found = claims_.claim_sets.find(id);
    if (found == claims_.claim_sets.end()) return ExternalRegistrationRollback::Kept;
    ExternalClaimSet& set = found->second;
    // Ends the resolution that begin_failed_show marked, whichever branch follows.
    set.resolving.erase(drop.value);
    if (auto adopted = set.adopted.find(drop.value); adopted != set.adopted.end()) {
      token = adopted->second;
    } else {
      // The Drop's adoption, when it comes, answers RolledBack.
      set.early_outcomes.try_emplace(drop.value, ExternalPresentationOutcome::RolledBack);
      return ExternalRegistrationRollback::Kept;
    }
  }
  // The claims lock is free again by now, so the token may be closed before the job runs; the
  // rollback checks it anew and then answers Kept.
  auto job = persistence::run_blocking(
      pool, [self = shared_from_this(), id = std::move(id), token = *token, drop] {
        return self->rollback_external_registration_blocking(id, token, drop);
      });
  if (job) return std::move(*job);
  return support::unexpected(interrupted_error(std::move(job).error()));
}

}  // namespace tarnwick::capture_store
