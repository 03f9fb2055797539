/*
 * Turns one statx answer about a directory entry into a plain value.
 */
#include "src/capture_store/entry_status.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace tarnwick::capture_store {

support::Result<EntryStatus, IoError> read_entry_status(int dir, const char* name) {
  struct statx st {};
  if (::statx(dir, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return support::unexpected(IoError::last());
  }
  // The returned mask tells whether the birth time was filled in; asking for it does not guarantee
  // it.
  const statx_timestamp& at = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
  return EntryStatus{S_ISREG(st.stx_mode) && st.stx_nlink == 1, st.stx_size,
                     at.tv_sec * 1'000'000'000 + at.tv_nsec};
}

}  // namespace tarnwick::capture_store
