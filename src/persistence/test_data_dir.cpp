/*
 * Gives a test its own data directory on disk: construction makes a uniquely named folder and
 * opens "data" inside it, and destruction deletes the whole tree. In between, writes and reads go
 * straight to files in that directory and record trouble as test failures.
 */
#include "src/persistence/test_data_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "src/persistence/atomic_write.hpp"

namespace tarnwick::persistence::testing {

TestDataDir::TestDataDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
  // Replaces the X's in the buffer itself, so root_ can be taken from pattern only after this
  // call.
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  root_ = pattern;
  auto dir = DomainDir::open(root_ / "data");
  if (!dir) ADD_FAILURE() << dir.error().display();
  dir_ = std::move(dir).value();
}

TestDataDir::~TestDataDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal through ec; an exception leaving a destructor
  // would end the test program.
  std::filesystem::remove_all(root_, ec);
}

void TestDataDir::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) ADD_FAILURE() << "could not write " << name;
}

std::string TestDataDir::read(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "could not read " << name;
    return {};
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TestDataDir::exists(std::string_view name) const {
  // Does not follow links, so a dangling symlink still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(file(name)));
}

std::vector<std::string> TestDataDir::temp_files() const {
  std::vector<std::string> names;
  std::error_code ec;
  // If the directory cannot be opened, the loop is skipped and the list is empty; entries come in
  // no particular order.
  for (const auto& entry : std::filesystem::directory_iterator(path(), ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kTempFilePrefix)) names.push_back(name);
  }
  return names;
}

}  // namespace tarnwick::persistence::testing
