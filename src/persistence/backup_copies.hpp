#pragma once
// The ".bak" copies of a document that was set aside. The first copy of a document is
// "<file>.bak"; each later one is "<file>.<n>.bak", n one above the highest number there,
// so that a later copy never takes the place of an earlier one. The newest few are kept;
// setting a document aside removes the oldest copies beyond them, never the newest.
// Blocking; each document has one writer, which is the only one to set it aside.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/persistence/domain_dir.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/storage_error.hpp"
#include "support/result.hpp"

namespace tarnwick::persistence::backup_copies {

// Copies of one document kept after setting it aside.
inline constexpr std::size_t kKept = 5;

struct BackupCopy {
  std::uint64_t number = 0;  // 0 for "<file>.bak"; copies are older the lower their number
  std::string name;
  std::filesystem::path path;  // as told to the user
  bool regular_file = false;   // not a folder, a link or anything else of that name
};

// The entries of the data directory named as copies of `file_name`, oldest first; none
// when the directory cannot be listed.
std::vector<BackupCopy> list(const DomainDir& dir, std::string_view file_name);

// Moves the document `file_name` to the next copy's name, then removes the oldest copies
// beyond kKept (a failure there is only logged). The new copy's path, or a Backup error
// with the document left where it is.
support::Result<DomainPath, StorageError> set_aside(const DomainDir& dir,
                                                    std::string_view file_name,
                                                    FileSystemPort& fs = real_file_system());

}  // namespace tarnwick::persistence::backup_copies
