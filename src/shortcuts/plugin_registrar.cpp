/*
 * Registers each chord with the shell's hot-key facility first and then, where desktop grabs are
 * managed, grabs the same chord text there, undoing the first step when the second fails.
 * Releasing drops the grabs before the registrations, and the query asks the facility alone.
 */
#include "src/shortcuts/plugin_registrar.hpp"

#include <memory>

#include "platform/desktop_hot_keys.hpp"

namespace tarnwick::shortcuts {
namespace {

namespace ws = platform::window_shell;

platform::DesktopHotKeys* desktop_of(ws::AppHandle& app) {
  // The managed value is itself a shared_ptr, so null can arise twice: no managed value, or one
  // holding an empty pointer. Both read as no desktop grabs.
  auto* desktop = app.try_state<std::shared_ptr<platform::DesktopHotKeys>>();
  return desktop != nullptr ? desktop->get() : nullptr;
}

}  // namespace

support::Result<void, std::string> PluginRegistrar::register_hot_key(const HotKey& hot_key,
                                                                     ShortcutHandler handler) {
  const std::string chord = hot_key.text();
  auto registered = app_.hot_keys().register_chord(
      chord, [handler = std::move(handler)](const std::string&, ws::HotKeyState state) {
        if (state == ws::HotKeyState::Pressed && handler) handler();
      });
  if (!registered) return registered;
  if (platform::DesktopHotKeys* desktop = desktop_of(app_)) {
    if (auto grabbed = desktop->grab(chord); !grabbed) {
      (void)app_.hot_keys().unregister(chord);
      return grabbed;
    }
  }
  return {};
}

support::Result<void, std::string> PluginRegistrar::release_all() {
  if (platform::DesktopHotKeys* desktop = desktop_of(app_)) desktop->ungrab_all();
  app_.hot_keys().unregister_all();
  return {};
}

bool PluginRegistrar::is_registered(const HotKey& hot_key) const {
  return app_.hot_keys().is_registered(hot_key.text());
}

}  // namespace tarnwick::shortcuts
