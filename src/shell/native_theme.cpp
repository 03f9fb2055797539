/*
 * Maps the appearance setting to a forced theme and applies it from a loop that sleeps between
 * snapshots, remembering the last setting so the desktop is called only when it differs.
 */
#include "src/shell/native_theme.hpp"

#include <optional>
#include <variant>

namespace tarnwick::shell::native_theme {
namespace {

using platform::window_shell::Theme;

std::optional<Theme> forced_theme(core::Appearance appearance) {
  switch (appearance) {
    case core::Appearance::Dark:
      return Theme::Dark;
    case core::Appearance::Light:
      return Theme::Light;
    case core::Appearance::System:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

void drive(std::stop_token stop, platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots) {
  // Empty at first, which equals no setting, so the first snapshot is applied even when it says
  // System.
  std::optional<core::Appearance> applied;
  core::SnapshotCell::Versioned current = snapshots->read();
  while (true) {
    const core::Appearance wanted = current.value->settings.appearance;
    if (wanted != applied) {
      applied = wanted;
      app.desktop().set_app_theme(forced_theme(wanted));
    }
    // Passing the version just handled makes the wait one for something newer than that.
    auto change = snapshots->wait_change(current.version, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;  // the cell closed, or the follower is stopped
    current = std::move(*newer);
  }
}

}  // namespace tarnwick::shell::native_theme
