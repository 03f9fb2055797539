#include "src/shortcuts/plugin_registrar.hpp"

namespace tarnwick::shortcuts {

namespace ws = platform::window_shell;

support::Result<void, std::string> PluginRegistrar::register_hot_key(const HotKey& hot_key,
                                                                     ShortcutHandler handler) {
  return app_.hot_keys().register_chord(
      hot_key.text(), [handler = std::move(handler)](const std::string&, ws::HotKeyState state) {
        if (state == ws::HotKeyState::Pressed && handler) handler();
      });
}

support::Result<void, std::string> PluginRegistrar::release_all() {
  app_.hot_keys().unregister_all();
  return {};
}

bool PluginRegistrar::is_registered(const HotKey& hot_key) const {
  return app_.hot_keys().is_registered(hot_key.text());
}

}  // namespace tarnwick::shortcuts
