/*
 * Releases the hot keys and empties the registry under one hold of its lock; without a managed
 * registry, release_all is not called.
 */
#include "src/shortcuts/managed_shortcuts.hpp"

#include "src/shortcuts/plugin_registrar.hpp"
#include "support/fatal.hpp"

namespace tarnwick::shortcuts {

void release_all_on_exit(platform::window_shell::AppHandle& app) {
  PluginRegistrar registrar(app);
  release_all_on_exit(app, registrar);
}

void release_all_on_exit(platform::window_shell::AppHandle& app, Registrar& registrar) {
  (void)read_registry(app, [&](ShortcutRegistry& registry) {
    if (auto released = registrar.release_all(); !released) {
      support::diag("could not release the global shortcuts on exit: " + released.error());
    }
    registry.registered.clear();
    // read_registry wraps this result in std::optional, which cannot hold void.
    return true;
  });
}

}  // namespace tarnwick::shortcuts
