#pragma once
// The Registrar over the window shell's global hot-key facility of one application. The
// facility calls a handler on both press and release of its chord; only the press runs
// the binding's handler. The facility is part of every shell, so it exists from the
// moment the application handle does. When the application manages desktop key grabs
// (an X11 session), a hot key is also grabbed there, and one that cannot be grabbed is
// not registered at all. Any thread.

#include "platform/window_shell/app_handle.hpp"
#include "src/shortcuts/registrar.hpp"

namespace tarnwick::shortcuts {

class PluginRegistrar final : public Registrar {
 public:
  explicit PluginRegistrar(platform::window_shell::AppHandle& app) : app_(app) {}

  support::Result<void, std::string> register_hot_key(const HotKey& hot_key,
                                                      ShortcutHandler handler) override;
  support::Result<void, std::string> release_all() override;
  bool is_registered(const HotKey& hot_key) const override;

 private:
  platform::window_shell::AppHandle& app_;
};

}  // namespace tarnwick::shortcuts
