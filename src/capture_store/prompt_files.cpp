/*
 * Writes request texts into randomly named files below the cache root and removes them again once
 * they are too old. Creation opens the root, then the subfolder relative to it, then the file
 * relative to that, refusing a link in the last two steps. Cleanup lists the same subfolder and
 * considers just the names that creation could have produced, in either digit case. Deletions in
 * both paths go through the boundary, not through a direct unlink.
 */
#include "src/capture_store/prompt_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "src/capture_store/entry_status.hpp"
#include "support/rfc3339.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"
#include "support/write_all.hpp"

namespace tarnwick::capture_store::prompt_files {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// The length 28 is 8 for "request-", 16 digits and 4 for ".txt", so once it is checked, substr(8,
// 16) covers exactly the digits.
bool is_request_file_name(std::string_view name) {
  if (name.size() != 28 || !name.starts_with("request-") || !name.ends_with(".txt")) return false;
  for (char c : name.substr(8, 16)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

support::Result<std::string, IoError> create(const CacheDeletionBoundary& boundary,
                                             std::string_view content,
                                             const support::RandomSource& random) {
  const std::string subtree(kRequestsSubtree);
  support::UniqueFd folder;
  {
    TW_ASSIGN_OR_RETURN(support::UniqueFd root, CacheDeletionBoundary::open_root(boundary.root()));
    // EEXIST also comes back when a link or a plain file has the name; the open below then refuses
    // it through O_NOFOLLOW and O_DIRECTORY.
    if (::mkdirat(root.get(), subtree.c_str(), 0700) != 0 && errno != EEXIST) {
      return support::unexpected(IoError::last());
    }
    folder = support::UniqueFd(
        ::openat(root.get(), subtree.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return support::unexpected(IoError::last());
  }

  for (int draw = 0; draw < kNameDraws; ++draw) {
    std::array<std::uint8_t, 8> bytes{};
    if (!random(bytes)) {
      return support::unexpected(
          IoError::with_text(std::errc::io_error, "the random source failed"));
    }
    std::uint64_t number = 0;
    // The first byte drawn becomes the highest, so seven zero bytes followed by 0xab give
    // "request-00000000000000ab.txt".
    for (std::uint8_t byte : bytes) number = (number << 8) | byte;
    const std::string name = fmt::format("request-{:016x}.txt", number);
    const std::string path = (boundary.root() / subtree / name).native();
    // Checked before the file is created, so a refused path leaves no file behind, though the
    // folder may already have been made.
    if (!support::is_valid_utf8(path) || path.find_first_of("\n\r") != std::string::npos) {
      return support::unexpected(IoError::with_text(std::errc::invalid_argument,
                                                    "the request path is not single-line UTF-8"));
    }
    support::UniqueFd file(::openat(folder.get(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) {
      // Only a taken name leads to another draw; any other failure ends the call at once.
      if (errno == EEXIST) continue;
      return support::unexpected(IoError::last());
    }
    std::error_code written = support::write_all(file.get(), content);
    // The path is returned only after both the write and the fsync succeed; a failure in either
    // removes the partial file below and reports the first error.
    if (!written && ::fsync(file.get()) != 0) written = {errno, std::generic_category()};
    file.reset();
    if (!written) return path;
    if (!boundary.delete_regular_file(kRequestsSubtree, name)) {
      std::fputs("tarnwick: an incomplete request file remains in the cache\n", stderr);
    }
    return support::unexpected(IoError{written, {}});
  }
  return support::unexpected(
      IoError::with_text(std::errc::file_exists, "request-file names collided"));
}

std::uint64_t cleanup(const CacheDeletionBoundary& boundary, std::string_view now,
                      std::uint16_t days) {
  auto now_ns = support::parse_rfc3339(now);
  // An unreadable `now` counts as one problem, and nothing is listed or removed.
  if (!now_ns) return 1;
  // Opening without following a link answers the folder's status: missing, a link or
  // not a folder.
  const std::filesystem::path folder_path = boundary.root() / kRequestsSubtree;
  int fd = ::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : 1;
  // On success the listing owns the descriptor and closedir closes it; only on failure must it be
  // closed by hand.
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return 1;
  }
  const std::uint64_t max_age = std::uint64_t{days} * 86'400 * kNanosPerSecond;
  std::uint64_t problems = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(listing);
    if (entry == nullptr) {
      if (errno != 0) ++problems;
      break;
    }
    const std::string_view name = entry->d_name;
    if (!support::is_valid_utf8(name) || !is_request_file_name(name)) continue;
    auto entry_state = read_entry_status(::dirfd(listing), entry->d_name);
    if (!entry_state || !entry_state->regular_single) {
      ++problems;
      continue;
    }
    // A birth at or after `now` has no age; the unsigned subtraction below would wrap to a huge
    // one and delete the file.
    if (*now_ns <= entry_state->born) continue;
    const std::uint64_t age =
        static_cast<std::uint64_t>(*now_ns) - static_cast<std::uint64_t>(entry_state->born);
    // Strictly greater: with one day, an age of 86,400,000,000,000 ns is kept and one nanosecond
    // more is removed.
    if (age > max_age && !boundary.delete_regular_file(kRequestsSubtree, name)) ++problems;
  }
  ::closedir(listing);
  return problems;
}

}  // namespace tarnwick::capture_store::prompt_files
