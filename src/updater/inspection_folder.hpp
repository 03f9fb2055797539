#pragma once
// The temporary folder an update archive is unpacked into for inspection: made fresh for
// one call and removed with everything in it when the holder goes, whatever the
// unpacked permissions say. Owned by one thread; blocking (file system).

#include <filesystem>
#include <optional>

namespace tarnwick::updater {

class InspectionFolder {
 public:
  // A new folder ".tmp" and six random letters or digits in the temporary directory
  // (TMPDIR); none when it cannot be made.
  static std::optional<InspectionFolder> create();

  InspectionFolder(InspectionFolder&& other) noexcept;
  InspectionFolder& operator=(InspectionFolder&&) = delete;
  InspectionFolder(const InspectionFolder&) = delete;
  ~InspectionFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit InspectionFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Removes `path` and everything under it, first giving each folder on the way owner
// read, write and search permission (an unpacked folder may lack them); follows no
// symbolic link. Failures are ignored: what can be removed is.
void remove_unpacked_tree(const std::filesystem::path& path);

}  // namespace tarnwick::updater
