/*
 * Mounts a FUSE file system on a descriptor whose requests are left unread, so looks into the
 * folder block. A failed open or mount leaves its reason instead, and the destructor releases
 * whatever was obtained.
 */
#include "tests/fuse/unanswered_mount.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarnwick::testing {

UnansweredMount::UnansweredMount(const std::filesystem::path& folder) : folder_(folder) {
  device_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (device_ < 0) {
    refusal_ = fmt::format("/dev/fuse cannot be opened: {}", std::strerror(errno));
    return;
  }
  const std::string options =
      fmt::format("fd={},rootmode=40000,user_id={},group_id={}", device_, ::getuid(), ::getgid());
  mounted_ =
      ::mount("unanswered", folder.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) refusal_ = fmt::format("a FUSE mount was refused: {}", std::strerror(errno));
}

UnansweredMount::~UnansweredMount() { release(); }

void UnansweredMount::release() {
  // Detaching works even while looks are still inside the folder; closing the device then ends
  // them.
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  if (device_ >= 0) ::close(device_);
  // Reset so that the destructor does nothing after an explicit release.
  mounted_ = false;
  device_ = -1;
}

}  // namespace tarnwick::testing
