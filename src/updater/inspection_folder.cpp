/*
 * Makes a folder through mkdtemp and ties it to a single holder, whose destructor deletes the tree
 * depth first.
 */
#include "src/updater/inspection_folder.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <system_error>
#include <utility>

namespace tarnwick::updater {

std::optional<InspectionFolder> InspectionFolder::create() {
  std::error_code error;
  auto directory = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  std::string pattern = (directory / ".tmpXXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return InspectionFolder(std::move(pattern));
}

// Emptying the source's path passes on ownership: its destructor sees an empty path and removes
// nothing.
InspectionFolder::InspectionFolder(InspectionFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

InspectionFolder::~InspectionFolder() {
  if (!path_.empty()) remove_unpacked_tree(path_);
}

void remove_unpacked_tree(const std::filesystem::path& path) {
  struct stat status {};
  // A symbolic link is described itself, not its target, so a link to a folder skips the descent
  // and is merely unlinked below.
  if (::lstat(path.c_str(), &status) != 0) return;
  // Mode 0555, for example, becomes 0755 here; without write permission the folder's entries could
  // not be removed.
  if (S_ISDIR(status.st_mode)) {
    ::chmod(path.c_str(), (status.st_mode & 07777) | S_IRWXU);
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
         it.increment(error))
      remove_unpacked_tree(it->path());
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace tarnwick::updater
