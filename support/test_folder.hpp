#pragma once
// Test helper: a temporary folder for one test, removed with everything in it afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::support {

// Where a test makes a folder that it hands in part to another account (a server run as
// nobody, a file of theirs): TMPDIR when every folder on its path lets other accounts
// through, else /tmp. TMPDIR may name a folder of the user's own that is closed to others,
// as libpam-tmpdir gives every user.
inline std::filesystem::path temp_directory_other_accounts_reach() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::canonical(
      std::filesystem::temp_directory_path(error), error);
  if (error) return "/tmp";
  for (std::filesystem::path folder = temp;; folder = folder.parent_path()) {
    const auto permissions = std::filesystem::status(folder, error).permissions();
    if (error || (permissions & std::filesystem::perms::others_exec) ==
                     std::filesystem::perms::none) {
      return "/tmp";
    }
    if (folder == folder.root_path()) return temp;
  }
}

class TestFolder {
 public:
  // A fresh folder in `parent`, TMPDIR's folder unless another is given.
  explicit TestFolder(
      const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / "tarnwick-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    // Canonical, so that paths compare equal to what discovery reports.
    path_ = std::filesystem::canonical(pattern);
  }
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  // Creates the parent folders and the file with this content.
  std::string write(
      const std::string& name, const std::string& content = "",
      std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write) const {
    auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << content;
    std::filesystem::permissions(file, permissions);
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnwick::support
