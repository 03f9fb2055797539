/*
 * Reads a content height and an optional root font size from the command's arguments and has the
 * HUD panel resized on the main thread. A missing or wrongly typed height fails while the body is
 * parsing, before any action is handed back. The action then calls resize_hud_to_content, whose
 * bool decides between null and core_offline.
 */
#include "src/commands/resize_hud_to_content.hpp"

#include <fmt/format.h>

#include <cmath>

#include "src/commands/on_main_thread.hpp"
#include "src/windows/hud_log.hpp"
#include "src/windows/hud_panel.hpp"

namespace tarnwick::commands {

bool resize_hud_to_content(platform::window_shell::AppHandle& app, double height,
                           std::optional<double> root_em) {
  // True, because false would reach the page as core_offline although the main thread was not even
  // asked.
  if (!std::isfinite(height)) {
    windows::hud_window::warn(fmt::format("ignoring a non-finite content height: {}", height));
    return true;
  }
  // Absent, 0, negative, NaN and infinite values all take the default; 20 passes through as 20.
  const double em = root_em && *root_em > 0 && std::isfinite(*root_em)
                        ? *root_em
                        : windows::hud_window::kDefaultRootEm;
  windows::hud_window::log(
      fmt::format("content height report from the document: {}px root_em={}", height, em));
  std::optional<windows::hud_window::HudResult> applied = reveal::on_main_thread(
      app, [&app, height, em] { return windows::hud_window::apply_content_height(app, height, em); });
  // Two layers: an empty optional means the main thread did not take the work, while an inner
  // error means the resize ran and failed, which is logged and still answered with null.
  if (!applied) return false;
  if (!*applied) windows::hud_window::warn("could not resize the HUD window: " + applied->error());
  return true;
}

void register_resize_hud_to_content(shell::CommandBodies& bodies) {
  bodies.add(
      "resize_hud_to_content", shell::CommandKind::Asynchronous,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(double height, input.args.required<double>("height"));
        TW_ASSIGN_OR_RETURN(std::optional<double> root_em, input.args.optional<double>("rootEm"));
        return [&app = input.app, height, root_em] {
          if (!resize_hud_to_content(app, height, root_em)) {
            return shell::CommandReply::error(shell::AppError::core_offline());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
