/*
 * Names, lists and trims the copies of a document through the open folder descriptor, so that a
 * folder moved to another path is still the one worked on. set_aside asks list for the highest
 * number in use, renames the document to the next name without replacing anything, and then has
 * remove_oldest trim the copies. copy_number and copy_name are inverses and have to change
 * together, or new copies would no longer be found.
 */
#include "src/persistence/backup_copies.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "support/fatal.hpp"

namespace tarnwick::persistence::backup_copies {
namespace {

constexpr std::string_view kSuffix = ".bak";
// Names tried when others appear between the listing and the move.
constexpr int kMoveAttempts = 64;

// The copy's number when `name` is "<file>.bak" (0) or "<file>.<n>.bak", n a decimal
// without leading zeros from 1 up.
std::optional<std::uint64_t> copy_number(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name) || !name.ends_with(kSuffix)) return std::nullopt;
  // Stops prefix and suffix from sharing characters: for a file named "x.bak", the name "x.bak"
  // passes both tests above, but its 5 characters are fewer than 5 + 4.
  if (name.size() < file_name.size() + kSuffix.size()) return std::nullopt;
  std::string_view middle =
      name.substr(file_name.size(), name.size() - file_name.size() - kSuffix.size());
  if (middle.empty()) return 0;
  // Refusing a leading zero gives each number one spelling: ".01" is no copy, and neither is ".0",
  // since 0 belongs to the plain name.
  if (middle.size() < 2 || middle[0] != '.' || middle[1] == '0') return std::nullopt;
  middle.remove_prefix(1);
  std::uint64_t number = 0;
  auto [end, error] = std::from_chars(middle.data(), middle.data() + middle.size(), number);
  // A number too large for 64 bits sets error; trailing text such as "5a" stops the parse before
  // the end.
  if (error != std::errc() || end != middle.data() + middle.size()) return std::nullopt;
  return number;
}

std::string copy_name(std::string_view file_name, std::uint64_t number) {
  std::string name(file_name);
  if (number > 0) name += "." + std::to_string(number);
  name += kSuffix;
  return name;
}

void remove_oldest(const DomainDir& dir, std::string_view file_name, const std::string& newest,
                   FileSystemPort& fs) {
  std::vector<BackupCopy> copies = list(dir, file_name);
  // Folders and links do not use up a place among the kept copies and are not removed.
  std::erase_if(copies, [](const BackupCopy& copy) { return !copy.regular_file; });
  if (copies.size() <= kKept) return;
  const std::size_t surplus = copies.size() - kKept;
  for (std::size_t i = 0; i < surplus; ++i) {
    // Copies with higher numbers may have appeared since the move and pushed the new one among the
    // oldest.
    if (copies[i].name == newest) continue;
    if (std::error_code ec = fs.remove(dir.folder(), copies[i].name)) {
      support::diag("an old backup copy could not be removed: " + copies[i].path.string() + ": " +
                    ec.message());
    }
  }
}

}  // namespace

std::vector<BackupCopy> list(const DomainDir& dir, std::string_view file_name) {
  std::vector<BackupCopy> copies;
  DIR* listing = nullptr;
  // Opening "." gives the listing a read position of its own, and closedir then closes this
  // descriptor and leaves dir.folder() open.
  if (int listed = ::openat(dir.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listed >= 0) {
    listing = ::fdopendir(listed);
    if (listing == nullptr) ::close(listed);
  }
  if (listing == nullptr) return copies;
  // A listing that breaks off gives the copies found so far.
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    std::optional<std::uint64_t> number = copy_number(name, file_name);
    if (!number) continue;
    struct stat info {};
    // A link counts as a link, even to a regular file. An entry that cannot be examined is listed
    // as not regular, so its number still counts as taken.
    const bool regular =
        ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode);
    copies.push_back({*number, name, dir.path() / name, regular});
  }
  ::closedir(listing);
  std::sort(copies.begin(), copies.end(),
            [](const BackupCopy& a, const BackupCopy& b) { return a.number < b.number; });
  return copies;
}

support::Result<DomainPath, StorageError> set_aside(const DomainDir& dir,
                                                    std::string_view file_name,
                                                    FileSystemPort& fs) {
  // Every name in use counts, whatever it holds, so that the new copy goes above them all.
  std::uint64_t next = 0;
  if (std::vector<BackupCopy> copies = list(dir, file_name); !copies.empty()) {
    next = copies.back().number;
    if (next < std::numeric_limits<std::uint64_t>::max()) ++next;
  }
  const std::string from(file_name);
  // Starts as file_exists so that the loop is entered; any other answer, success included, ends
  // it.
  std::error_code moved = std::make_error_code(std::errc::file_exists);
  std::string to;
  for (int attempt = 0; attempt < kMoveAttempts && moved == std::errc::file_exists; ++attempt) {
    to = copy_name(file_name, next);
    moved = fs.rename_no_replace(dir.folder(), from, to);
    // With 7 as the highest number the tries are 8, 9 and so on. At the largest value it stays put
    // instead of wrapping round to 0.
    if (next < std::numeric_limits<std::uint64_t>::max()) ++next;
  }
  if (moved)
    return support::unexpected(StorageError::file(file_name, StorageOperation::Backup, moved));
  remove_oldest(dir, file_name, to, fs);
  return dir.file_path(to);
}

}  // namespace tarnwick::persistence::backup_copies
