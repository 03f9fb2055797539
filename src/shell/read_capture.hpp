#pragma once
// How the staging lane reads a capture's bytes before it uploads them to a host: through
// the capture session managed in this run, looked up at each read (none means no image
// can be read), and the capture store's preview read, which refuses anything but the
// indexed record's own regular file, so a host gets the bytes a preview would show and
// never a file over 64 MiB. A screenshot outside the store that does not answer in time
// is unreachable. Blocking; any thread.

#include "platform/window_shell/app_handle.hpp"
#include "src/transports/ssh/remote_stage.hpp"

namespace tarnwick::shell {

// `app` must outlive the reader.
transports::ssh::ImageReader read_capture(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::shell
