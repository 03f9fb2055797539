#pragma once
// The capture session this run manages, as the commands reach it: null when captures are
// unavailable in the run. Any thread.

#include <memory>

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"

namespace tarnwick::commands {

inline std::shared_ptr<capture::CaptureSession> managed_capture_session(
    platform::window_shell::AppHandle& app) {
  auto* shared = app.try_state<std::shared_ptr<capture::CaptureSession>>();
  return shared == nullptr ? nullptr : *shared;
}

}  // namespace tarnwick::commands
