/*
 * Joins each table entry with the action of the feature that carries it out, ready for
 * install_story_bindings.
 */
#include "src/shortcuts/story_bindings.hpp"

#include "src/capture/interactive_capture.hpp"
#include "src/screenshot_drop/drop_latest_screenshot.hpp"
#include "src/windows/browse_hud.hpp"

namespace tarnwick::shortcuts {

std::vector<ShortcutBinding> story_bindings(platform::window_shell::AppHandle& app) {
  ShortcutBinding capture = story_binding(ShortcutId::CaptureRegion);
  // Whether a capture started is the capture pipeline's own business to report.
  capture.handler = [start = capture::pipeline::shortcut_action(app)] { (void)start(); };
  ShortcutBinding browse = story_binding(ShortcutId::HudToggle);
  // This action and the screenshot's serve as handlers directly; the capture action returns a
  // result, so it is wrapped to discard it.
  browse.handler = windows::hud_window::shortcut_action(app);
  ShortcutBinding screenshot = story_binding(ShortcutId::MostRecentScreenshot);
  screenshot.handler = screenshot_drop::shortcut_action(app);
  std::vector<ShortcutBinding> bindings;
  // This order is the install order. Moving each binding in avoids the copies an initializer list
  // would make.
  bindings.push_back(std::move(capture));
  bindings.push_back(std::move(browse));
  bindings.push_back(std::move(screenshot));
  return bindings;
}

}  // namespace tarnwick::shortcuts
