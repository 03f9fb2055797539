#include "src/permissions/permission_activation.hpp"

#include <atomic>

#include "support/fatal.hpp"

namespace tarnwick::permissions::permission_activation {
namespace {

std::atomic<bool> class_registered{false};

}  // namespace

void register_observer_class() {
  if (class_registered.exchange(true)) {
    support::fatal(std::string(kObserverClass) + " must be registered once per process");
  }
}

bool observer_class_registered() { return class_registered.load(); }

void install(platform::window_shell::DesktopModel& desktop, std::function<void()> callback) {
  // Registered with the first instance; later installs reuse the class.
  class_registered.store(true);
  auto observer = std::make_shared<const PermissionActivationObserver>(
      std::make_shared<const std::function<void()>>(std::move(callback)));
  // The desktop keeps the instance as long as the process runs.
  desktop.on_became_active([observer] { observer->application_did_become_active(); });
}

}  // namespace tarnwick::permissions::permission_activation
