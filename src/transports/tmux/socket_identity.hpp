#pragma once
// Which file a socket path names right now. A socket re-created by a new server has a
// new identity, which ends any suppression or drain entry of the old one.

#include <sys/stat.h>

#include <cstdint>

namespace tarnwick::transports::tmux {

struct SocketIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t change_seconds = 0;
  std::int64_t change_nanoseconds = 0;

  bool operator==(const SocketIdentity&) const = default;

  // From the metadata of the path itself (links not followed).
  static SocketIdentity of(const struct stat& info);
};

}  // namespace tarnwick::transports::tmux
