/*
 * Hands the executable to `start_after_exit`, then ends this process whether or not that
 * succeeded; `exit_now` runs only if `request_exit` returns false.
 */
#include "src/updater/restart_application.hpp"

#include "platform/start_after_exit.hpp"
#include "support/fatal.hpp"

namespace tarnwick::updater {

void restart_application(platform::window_shell::AppHandle& app,
                         const std::filesystem::path& executable) {
  if (auto started = platform::start_after_exit(executable, {}); !started) {
    support::diag("the updated build could not be started: " + started.error());
  }
  if (!app.request_exit(0)) app.exit_now(0);
}

}  // namespace tarnwick::updater
