#pragma once
// Test fixture: a folder on a mount that stopped answering, as a network share whose
// server is gone. It is a FUSE mount that nobody serves: every look into the folder waits
// in the kernel until the mount is released, which aborts the connection and ends every
// look still waiting on it. Mounting needs root and the FUSE device; elsewhere `mounted()`
// is false, `refusal()` says why, and the test skips itself with that reason. Owned by the
// test's thread; the looks may wait on any thread.

#include <filesystem>
#include <string>

namespace tarnwick::testing {

class UnansweredMount {
 public:
  // Mounts over `folder`, which must exist; what it held is hidden meanwhile.
  explicit UnansweredMount(const std::filesystem::path& folder);
  ~UnansweredMount();
  UnansweredMount(const UnansweredMount&) = delete;
  UnansweredMount& operator=(const UnansweredMount&) = delete;

  // Unmounts the folder and ends every look still waiting on it.
  void release();
  bool mounted() const { return mounted_; }
  // Why the mount could not be made (the call that failed and its error); empty once made.
  const std::string& refusal() const { return refusal_; }

 private:
  std::filesystem::path folder_;
  int device_ = -1;
  bool mounted_ = false;
  std::string refusal_;
};

}  // namespace tarnwick::testing
