#pragma once
// Test helper: a fresh temporary folder holding a data directory, removed afterwards.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/domain_dir.hpp"

namespace tarnwick::persistence::testing {

class TestDataDir {
 public:
  TestDataDir();
  ~TestDataDir();
  TestDataDir(const TestDataDir&) = delete;
  TestDataDir& operator=(const TestDataDir&) = delete;

  // The temporary folder; the data directory is its "data" subfolder.
  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& path() const { return dir_->path(); }
  DomainDir& dir() { return *dir_; }
  std::filesystem::path file(std::string_view name) const { return path() / name; }

  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; fails the test when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Names of the entries of the data directory that start with the temporary prefix.
  std::vector<std::string> temp_files() const;

 private:
  std::filesystem::path root_;
  std::shared_ptr<DomainDir> dir_;
};

}  // namespace tarnwick::persistence::testing
