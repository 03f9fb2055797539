#pragma once
// The mount points of this process's mount table, read from /proc/self/mountinfo, which
// the kernel answers without asking any mounted file system: a file on a share that
// stopped answering is told by the mount it lies on while every look into that share
// waits.
//
// Threading: a value; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform {

class MountPoints {
 public:
  // This process's mount table; only "/" when it cannot be read.
  static MountPoints of_this_process();
  // The mount table in the form of /proc/<pid>/mountinfo; lines it cannot read are passed
  // over.
  static MountPoints from_mountinfo(std::string_view text);

  // The mount point of the innermost mount that holds the absolute path `path`, taken as
  // written, component by component.
  std::string holding(std::string_view path) const;

 private:
  std::vector<std::string> points_;  // the longest first
};

}  // namespace tarnwick::platform
