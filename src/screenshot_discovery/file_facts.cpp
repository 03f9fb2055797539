/*
 * Asks statx for one path's metadata and turns the answer into FileFacts. Both times pass through
 * instant_of, which drops a time the nanosecond count could not hold.
 */
#include "src/screenshot_discovery/file_facts.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>

namespace tarnwick::screenshot_discovery {
namespace {

// None when the time lies outside what a nanosecond count since the epoch can hold.
std::optional<support::WallInstant> instant_of(const statx_timestamp& at) {
  // Whole seconds that fit: 9223372036, less one to leave room for the nanoseconds added below, so
  // the sum cannot overflow.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (at.tv_sec > kLimit || at.tv_sec < -kLimit || at.tv_nsec >= 1'000'000'000) return std::nullopt;
  const std::chrono::nanoseconds since_epoch =
      std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
  return support::WallInstant(
      std::chrono::duration_cast<support::WallInstant::duration>(since_epoch));
}

}  // namespace

std::optional<FileFacts> read_file_facts(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) !=
      0) {
    return std::nullopt;
  }
  FileFacts facts;
  facts.regular = S_ISREG(st.stx_mode);
  facts.size = st.stx_size;
  // The mask says which fields were filled in; without this test an absent birth time would read
  // as 1970.
  if (st.stx_mask & STATX_BTIME) facts.born = instant_of(st.stx_btime);
  if (st.stx_mask & STATX_MTIME) facts.modified = instant_of(st.stx_mtime);
  return facts;
}

}  // namespace tarnwick::screenshot_discovery
