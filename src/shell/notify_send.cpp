#include "src/shell/notify_send.hpp"

#include <chrono>

#include "support/find_on_path.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;

// notify-send hands the notification to the desktop's service and ends; a service that
// does not answer is not waited for longer.
constexpr auto kNotifyDeadline = 5s;

}  // namespace

platform::window_shell::NotificationSender notify_send_sender(std::string path_list,
                                                              exec::CommandRunner run) {
  return [path_list = std::move(path_list),
          run = std::move(run)](const platform::window_shell::Notification& notification)
             -> platform::window_shell::ShellResult {
    auto program = support::find_on_path(path_list, "notify-send");
    if (!program) return support::unexpected(std::string("notify-send is not on PATH"));
    exec::Bounded shown =
        run(*program, {"--", notification.title, notification.body}, std::nullopt, kNotifyDeadline);
    if (auto why = shown.failure_reason()) return support::unexpected("notify-send: " + *why);
    return {};
  };
}

}  // namespace tarnwick::shell
