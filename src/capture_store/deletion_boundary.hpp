#pragma once
// The only way files in the per-application cache folder are probed for and deleted: one
// regular, singly linked file directly inside a named subfolder of the cache root, every
// step relative to descriptors opened without following symbolic links, and the file's
// device and inode checked at three looks so that a swapped entry is refused. It holds
// only the root path; every call is a blocking file-system call, safe from any thread.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string_view>

#include "src/capture_store/io_error.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::capture_store {

enum class DeleteOutcome {
  Deleted,        // this call removed the file
  AlreadyAbsent,  // no entry of that name, before the checks or at the removal
};

template <typename T>
using IoResult = support::Result<T, IoError>;

class CacheDeletionBoundary {
 public:
  // Tests reach in between the looks of a deletion to swap the entry.
  struct Seams {
    std::function<void()> after_first_look;
    std::function<void()> after_open;
  };

  explicit CacheDeletionBoundary(std::filesystem::path root, Seams seams = {})
      : root_(std::move(root)), seams_(std::move(seams)) {}

  const std::filesystem::path& root() const { return root_; }

  // The root, opened read-only as a directory without following a final symbolic link.
  static IoResult<support::UniqueFd> open_root(const std::filesystem::path& root);
  // The subfolder `subtree` (one ordinary name) of the root, opened the same way.
  static IoResult<support::UniqueFd> open_subdirectory(const std::filesystem::path& root,
                                                       std::string_view subtree);

  // Whether any entry named `file_name` is in the subfolder "captures".
  IoResult<bool> capture_exists(std::string_view file_name) const;
  // Removes `file_name` from `subtree` when it is still the lone regular file first seen.
  IoResult<DeleteOutcome> delete_regular_file(std::string_view subtree,
                                              std::string_view file_name) const;

 private:
  std::filesystem::path root_;
  Seams seams_;
};

namespace deletion {

inline constexpr std::string_view kSubtreeLabel = "cache subtree";
inline constexpr std::string_view kFileNameLabel = "file name";

// A refusal of the boundary: permission denied with `text`.
IoError refused(std::string text);
// Nothing when `name` is one ordinary path component, else the refusal naming `label`.
support::Result<void, IoError> require_single_component(std::string_view name,
                                                        std::string_view label);
// Nothing for a regular file with exactly one link, else the matching refusal.
support::Result<void, IoError> validate_regular_single_link(mode_t mode, nlink_t links);

}  // namespace deletion

}  // namespace tarnwick::capture_store
