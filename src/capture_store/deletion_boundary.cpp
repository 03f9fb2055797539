/*
 * Removes one file from a folder directly under a root, or tells whether a capture name is present
 * there. Names are checked before any folder is opened, and each file lookup then runs against an
 * open directory descriptor instead of a rebuilt path. A deletion looks at the file three times,
 * by name, through an open descriptor and by name again, and goes on only while all three show the
 * same regular file with one link. Refusals come back as permission_denied, while failed system
 * calls carry their own error.
 */
#include "src/capture_store/deletion_boundary.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "src/capture_store/capture_dir.hpp"

namespace tarnwick::capture_store {

namespace {

// O_NOFOLLOW covers only the last component of a path, so links in the earlier parts of the root
// path are still followed.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

IoError nul_in_name() {
  return IoError::with_text(std::errc::invalid_argument,
                            "file name contained an unexpected NUL byte");
}

// The name as a C string, or the invalid-input error when it holds a NUL byte.
IoResult<std::string> c_name(std::string_view name) {
  // c_str() ends at the first NUL for the system calls, so "a.png\0x" would otherwise act on
  // "a.png".
  if (name.find('\0') != std::string_view::npos) return support::unexpected(nul_in_name());
  return std::string(name);
}

// A symbolic link is described as itself, not as its target, which is why the regular-file check
// refuses links.
IoResult<struct stat> status_at(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return support::unexpected(IoError::last());
  }
  return st;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

namespace deletion {

IoError refused(std::string text) {
  return IoError::with_text(std::errc::permission_denied, std::move(text));
}

support::Result<void, IoError> require_single_component(std::string_view name,
                                                        std::string_view label) {
  if (is_capture_tree_name(name)) return {};
  return support::unexpected(
      refused("the " + std::string(label) + " is not one ordinary path component"));
}

support::Result<void, IoError> validate_regular_single_link(mode_t mode, nlink_t links) {
  if (!S_ISREG(mode)) return support::unexpected(refused("the cache target is not a regular file"));
  // Exactly 1 passes: 2 means the data has another name elsewhere, and 0, which fstat can report
  // for an open file whose last name was removed, is refused too.
  if (links != 1) return support::unexpected(refused("the cache target has multiple hard links"));
  return {};
}

}  // namespace deletion

IoResult<support::UniqueFd> CacheDeletionBoundary::open_root(const std::filesystem::path& root) {
  TW_ASSIGN_OR_RETURN(std::string path, c_name(root.native()));
  int fd = ::open(path.c_str(), kDirectoryFlags);
  if (fd < 0) return support::unexpected(IoError::last());
  return support::UniqueFd(fd);
}

IoResult<support::UniqueFd> CacheDeletionBoundary::open_subdirectory(
    const std::filesystem::path& root, std::string_view subtree) {
  TW_RETURN_IF_ERROR(deletion::require_single_component(subtree, deletion::kSubtreeLabel));
  TW_ASSIGN_OR_RETURN(std::string name, c_name(subtree));
  TW_ASSIGN_OR_RETURN(support::UniqueFd root_fd, open_root(root));
  int fd = ::openat(root_fd.get(), name.c_str(), kDirectoryFlags);
  if (fd < 0) return support::unexpected(IoError::last());
  return support::UniqueFd(fd);
}

// Anything under the name counts as present, even a directory or a dangling link. A missing
// "captures" folder is an error, not false.
IoResult<bool> CacheDeletionBoundary::capture_exists(std::string_view file_name) const {
  TW_RETURN_IF_ERROR(deletion::require_single_component(file_name, deletion::kFileNameLabel));
  TW_ASSIGN_OR_RETURN(std::string name, c_name(file_name));
  TW_ASSIGN_OR_RETURN(support::UniqueFd dir, open_subdirectory(root_, "captures"));
  auto status = status_at(dir.get(), name);
  if (status) return true;
  if (status.error().is(std::errc::no_such_file_or_directory)) return false;
  return support::unexpected(std::move(status).error());
}

IoResult<DeleteOutcome> CacheDeletionBoundary::delete_regular_file(
    std::string_view subtree, std::string_view file_name) const {
  TW_RETURN_IF_ERROR(deletion::require_single_component(subtree, deletion::kSubtreeLabel));
  TW_RETURN_IF_ERROR(deletion::require_single_component(file_name, deletion::kFileNameLabel));
  TW_ASSIGN_OR_RETURN(std::string name, c_name(file_name));
  TW_ASSIGN_OR_RETURN(support::UniqueFd dir, open_subdirectory(root_, subtree));

  auto first = status_at(dir.get(), name);
  if (!first) {
    if (first.error().is(std::errc::no_such_file_or_directory)) return DeleteOutcome::AlreadyAbsent;
    return support::unexpected(std::move(first).error());
  }
  TW_RETURN_IF_ERROR(deletion::validate_regular_single_link(first->st_mode, first->st_nlink));

  if (seams_.after_first_look) seams_.after_first_look();
  // A FIFO swapped in after the first look must not hold the open waiting for a writer;
  // the checks below refuse it.
  support::UniqueFd file(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  // A name that vanished or became a link since the first look ends here as an error, not as
  // AlreadyAbsent.
  if (!file.valid()) return support::unexpected(IoError::last());
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) return support::unexpected(IoError::last());
  TW_RETURN_IF_ERROR(deletion::validate_regular_single_link(opened.st_mode, opened.st_nlink));
  // Another regular file with a single link passes the check above; only its identity gives the
  // swap away.
  if (!same_file(opened, *first)) {
    return support::unexpected(
        deletion::refused("the cache file changed while it was being checked"));
  }

  if (seams_.after_open) seams_.after_open();
  // unlinkat removes a name, not the open file, so the name is looked up once more. `file` stays
  // open meanwhile, which keeps its inode number from being reused by a new file.
  TW_ASSIGN_OR_RETURN(struct stat second, status_at(dir.get(), name));
  TW_RETURN_IF_ERROR(deletion::validate_regular_single_link(second.st_mode, second.st_nlink));
  if (!same_file(second, *first)) {
    return support::unexpected(deletion::refused("the cache file changed before deletion"));
  }

  if (::unlinkat(dir.get(), name.c_str(), 0) != 0) {
    // The name went away after the last look, so the result is the same as when it was missing at
    // the start.
    if (errno == ENOENT) return DeleteOutcome::AlreadyAbsent;
    return support::unexpected(IoError::last());
  }
  return DeleteOutcome::Deleted;
}

}  // namespace tarnwick::capture_store
