/*
 * Builds a socket's identity from device, inode and change time, widened to fixed-size integers so
 * that two identities compare field by field.
 */
#include "src/transports/tmux/socket_identity.hpp"

namespace tarnwick::transports::tmux {

SocketIdentity SocketIdentity::of(const struct stat& info) {
  return SocketIdentity{static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_ctim.tv_sec),
                        static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

}  // namespace tarnwick::transports::tmux
