/*
 * Finds the native window behind a shell window by reading the configuration the app holds for its
 * label, and renders the class name as text for diagnostic lines.
 */
#include "src/shell/panel_window.hpp"

#include "support/text.hpp"

namespace tarnwick::shell::panel_window {

support::Result<NativeWindow, std::string> ns_window(const platform::window_shell::AppHandle& app,
                                                     std::string_view label) {
  auto config = app.window_config(label);
  if (!config) return support::unexpected("ns_window(): " + config.error());
  return NativeWindow{config->label, config->native_class};
}

std::string window_class_name(const NativeWindow& window) {
  return support::to_valid_utf8(window.class_name);
}

}  // namespace tarnwick::shell::panel_window
