#pragma once
// The registry of the global bindings once they are installed, shared with the commands
// and the exit handler as application state (a std::shared_ptr<ManagedShortcuts>). It is
// put under management only after installation, so its absence means "not installed
// yet". Every reader holds the registry's lock for the whole of its work. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "platform/window_shell/app_handle.hpp"
#include "src/shortcuts/registrar.hpp"
#include "src/shortcuts/shortcut_registry.hpp"

namespace tarnwick::shortcuts {

class ManagedShortcuts {
 public:
  explicit ManagedShortcuts(ShortcutRegistry registry) : registry_(std::move(registry)) {}

  template <typename F>
  auto with_registry(F&& read) {
    std::lock_guard lock(mutex_);
    return read(registry_);
  }

 private:
  std::mutex mutex_;
  ShortcutRegistry registry_;
};

// `read` applied to the registry under its lock, or none when the shortcuts are not
// installed in this application.
template <typename F>
auto read_registry(platform::window_shell::AppHandle& app, F&& read)
    -> std::optional<std::invoke_result_t<F&, ShortcutRegistry&>> {
  auto* managed = app.try_state<std::shared_ptr<ManagedShortcuts>>();
  if (managed == nullptr || *managed == nullptr) return std::nullopt;
  return (*managed)->with_registry(
      [&](ShortcutRegistry& registry) { return std::invoke(read, registry); });
}

// At quit: releases every hot key through the application's facility; the registered
// list is emptied even when releasing fails, which one diagnostic line reports.
void release_all_on_exit(platform::window_shell::AppHandle& app);
// The same through another facility.
void release_all_on_exit(platform::window_shell::AppHandle& app, Registrar& registrar);

}  // namespace tarnwick::shortcuts
