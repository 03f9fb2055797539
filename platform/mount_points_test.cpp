#include "platform/mount_points.hpp"

#include <gtest/gtest.h>

namespace tarnwick::platform {
namespace {

// A mount table with a share below the home folder, one whose mount point has blanks,
// and a line the kernel would never write.
constexpr std::string_view kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "25 22 0:21 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw\n"
    "40 22 0:40 / /home/ada/Pictures/Shared rw - fuse.sshfs host:/shots rw\n"
    "41 22 0:41 / /media/ada/Photo\\040Disk rw - vfat /dev/sdb1 rw\n"
    "42 22 0:42 / /srv/back\\134slash rw - tmpfs tmpfs rw\n"
    "garbled\n";

TEST(MountPoints, AFileIsHeldByTheInnermostMountAboveIt) {
  struct Case {
    const char* why;
    std::string_view path;
    std::string holding;
  };
  const Case cases[] = {
      // A screenshot on the share.
      {"a file on a share", "/home/ada/Pictures/Shared/shot.png", "/home/ada/Pictures/Shared"},
      // Deeper in the share.
      {"a file in a folder of a share", "/home/ada/Pictures/Shared/2026/03/shot.png",
       "/home/ada/Pictures/Shared"},
      // The share's folder beside it is on the root file system: names are compared
      // component by component, not letter by letter.
      {"a folder whose name begins with the share's", "/home/ada/Pictures/SharedOld/shot.png", "/"},
      {"a file on the root file system", "/home/ada/Pictures/shot.png", "/"},
      {"the mount point itself", "/tmp", "/tmp"},
      {"a file under another mount", "/tmp/x.png", "/tmp"},
      // The kernel writes a blank as \040 and a backslash as \134.
      {"a mount point with a blank", "/media/ada/Photo Disk/shot.png", "/media/ada/Photo Disk"},
      {"a mount point with a backslash", "/srv/back\\slash/shot.png", "/srv/back\\slash"},
  };
  const MountPoints table = MountPoints::from_mountinfo(kMountInfo);
  for (const Case& c : cases) {
    EXPECT_EQ(table.holding(c.path), c.holding) << c.why;
  }
}

// Without a table every file is on one disk, "/".
TEST(MountPoints, AnEmptyTableHoldsEveryFileAtTheRoot) {
  EXPECT_EQ(MountPoints::from_mountinfo("").holding("/home/ada/shot.png"), "/");
}

// This process's own table is read: /proc is a mount of its own.
TEST(MountPoints, ThisProcessesTableIsRead) {
  EXPECT_EQ(MountPoints::of_this_process().holding("/proc/self/status"), "/proc");
}

}  // namespace
}  // namespace tarnwick::platform
