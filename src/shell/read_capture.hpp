#pragma once
// How the staging lane reads a capture's bytes before it uploads them to a host: through
// the capture session managed in this run, looked up at each read (none means no image
// can be read), and the capture store's preview open, which refuses anything but the
// indexed record's own regular file. A file over 64 MiB is refused rather than read
// whole. Blocking; any thread.

#include <cstddef>

#include "platform/window_shell/app_handle.hpp"
#include "src/transports/ssh/remote_stage.hpp"

namespace tarnwick::shell {

inline constexpr std::size_t kCaptureReadLimit = 64 * 1024 * 1024;

// `app` must outlive the reader.
transports::ssh::ImageReader read_capture(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::shell
