#pragma once
// The run's temporary working folder, where the capture tool writes its file
// ("capture-staging.png"). Only one attempt runs at a time, so the fixed name cannot
// collide. A plain value; its calls touch the file system on the calling thread.

#include <filesystem>
#include <system_error>

#include "support/result.hpp"

namespace tarnwick::capture {

class StagingArea {
 public:
  explicit StagingArea(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  std::filesystem::path file() const { return folder_ / "capture-staging.png"; }

  // Creates the folder and its parents with mode 0700; an existing folder is fine.
  support::Result<void, std::error_code> create() const;
  // Removes the staging file, or a folder tree of that name; a missing file is fine.
  // The first failure is returned when neither removal works.
  support::Result<void, std::error_code> clear() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace tarnwick::capture
