/*
 * Has the toast panel fitted to a reported content height on the main thread, from whichever
 * thread the call arrives. On the main thread the height is applied directly; elsewhere the work
 * is posted and its result comes back through a one-shot channel that the caller waits on.
 * Failures of the resize itself end in the log, so the command's reply depends on the posting
 * alone.
 */
#include "src/commands/resize_toast_to_content.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>

#include "src/windows/toast_log.hpp"
#include "src/windows/toast_panel.hpp"
#include "support/concurrency/one_shot.hpp"

namespace tarnwick::commands {

bool resize_toast_to_content(platform::window_shell::AppHandle& app, double height) {
  namespace toast = windows::toast_window;
  if (!std::isfinite(height)) {
    toast::warn(fmt::format("ignoring a non-finite content height: {}", height));
    return true;
  }
  using Answer = toast::ToastResult;
  // Posting and then waiting here would block the very thread that has to run the posted work.
  if (app.is_main_thread()) {
    if (Answer applied = toast::apply_content_height(app, height); !applied) {
      toast::warn("could not resize the toast window: " + applied.error());
    }
    return true;
  }
  auto [reply, answer] = support::OneShot<Answer>::make();
  // Shared ownership lets the posted closure be copied and keeps the sender alive for as long as a
  // copy of the closure exists.
  auto sender = std::make_shared<support::OneShot<Answer>::Sender>(std::move(reply));
  if (!app.run_on_main_thread(
          [&app, sender, height] { sender->send(toast::apply_content_height(app, height)); })) {
    return false;
  }
  // A closed channel without an answer is no failure of the command.
  if (std::optional<Answer> applied = answer.wait(); applied && !*applied) {
    toast::warn("could not resize the toast window: " + applied->error());
  }
  return true;
}

void register_resize_toast_to_content(shell::CommandBodies& bodies) {
  bodies.add(
      "resize_toast_to_content", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(double height, input.args.required<double>("height"));
        return [&app = input.app, height] {
          // A height that was ignored or could not be applied also gives true, so the page gets
          // null for it.
          if (!resize_toast_to_content(app, height)) {
            return shell::CommandReply::error(shell::AppError::core_offline());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
