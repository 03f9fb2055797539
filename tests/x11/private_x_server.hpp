#pragma once
// Test helper: a private X server (Xvfb, one 1280 × 800 screen) on a display number it
// picks itself among the free ones, so that tests running beside another X server never
// collide with it. Started in the constructor, ended (and reaped) by stop() or the
// destructor. Owned by one thread.

#include <sys/types.h>

#include <string>

namespace tarnwick::testing {

class PrivateXServer {
 public:
  PrivateXServer();
  ~PrivateXServer();
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  // Whether the server came up and takes connections.
  bool ready() const { return !display_.empty(); }
  // ":N", empty when the server did not come up.
  const std::string& display() const { return display_; }
  void stop();

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace tarnwick::testing
