#pragma once
// Test helper: a private Wayland compositor, sway on wlroots' headless back end with one
// 1280 × 800 output, in a runtime folder of its own. Clients reach it through display(),
// the absolute path of its socket, as WAYLAND_DISPLAY. sway refuses to run as root: run
// by root, it runs as the unprivileged account "nobody", in a folder in /tmp whatever
// TMPDIR names (root's clients still reach its socket). Started in the constructor, ended
// and its folder removed by the destructor. Owned by one thread.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tarnwick::testing {

class PrivateWaylandCompositor {
 public:
  PrivateWaylandCompositor();
  ~PrivateWaylandCompositor();
  PrivateWaylandCompositor(const PrivateWaylandCompositor&) = delete;
  PrivateWaylandCompositor& operator=(const PrivateWaylandCompositor&) = delete;

  // Whether its output is up; when not, failure() says why.
  bool ready() const { return !display_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::string& display() const { return display_; }

 private:
  void start();
  void stop();

  pid_t pid_ = -1;
  std::filesystem::path folder_;
  std::string display_;
  std::string failure_;
};

}  // namespace tarnwick::testing
