/*
 * Looks for a reason why a write at a path would fail, from a single statvfs-style call. A failed
 * call is mapped by its errno; a successful answer must first pass plausibility checks, and only
 * then do the read-only flag and the free space count. An empty result means that no reason was
 * found, not that a write will work.
 */
#include "src/capture/volume_check.hpp"

#include <cerrno>
#include <string>

namespace tarnwick::capture::volume {
namespace {

// Flags Linux sets on ordinary volumes (an ext4 volume reports ST_RELATIME) that say
// nothing about whether a write can succeed.
constexpr unsigned long kOrdinaryLinuxFlags = ST_NODEV | ST_NOEXEC | ST_SYNCHRONOUS | ST_MANDLOCK |
                                              ST_WRITE | ST_APPEND | ST_IMMUTABLE | ST_NOATIME |
                                              ST_NODIRATIME | ST_RELATIME
#ifdef ST_NOSYMFOLLOW
                                              | ST_NOSYMFOLLOW
#endif
    ;

}  // namespace

std::optional<WriteFailureReason> write_failure_at(const std::filesystem::path& path,
                                                   const StatvfsFn& call) {
  const std::string& text = path.native();
  // A C string ends at the first NUL, so the call would look at a different path.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  struct statvfs answer {};
  if (call(text.c_str(), &answer) != 0) {
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT) return WriteFailureReason::NoSpace;
    if (error == ENOENT || error == ENOTDIR) return WriteFailureReason::FolderGone;
    if (error == EACCES || error == EROFS) return WriteFailureReason::NotAllowed;
    return std::nullopt;
  }
  // An answer that cannot describe a real volume says nothing.
  const unsigned long flags = answer.f_flag & ~kOrdinaryLinuxFlags;
  // Beyond the ordinary flags only read-only and no-setuid may remain; another bit makes the whole
  // answer count for nothing.
  if ((flags & ~static_cast<unsigned long>(ST_RDONLY | ST_NOSUID)) != 0) return std::nullopt;
  if (answer.f_namemax < 1 || answer.f_namemax > 4096) return std::nullopt;
  if (answer.f_bavail > answer.f_blocks || answer.f_blocks == 0) return std::nullopt;
  if (answer.f_frsize < 512 || answer.f_frsize > 1'073'741'824) return std::nullopt;
  if ((answer.f_flag & ST_RDONLY) != 0) return WriteFailureReason::NotAllowed;
  // Widened before multiplying so that large volumes do not overflow a narrower type; 15 free
  // fragments of 4096 give 61,440 bytes.
  if (static_cast<unsigned long long>(answer.f_bavail) * answer.f_frsize < kLowSpace) {
    return WriteFailureReason::NoSpace;
  }
  return std::nullopt;
}

}  // namespace tarnwick::capture::volume
