#pragma once
// The observer that runs a callback every time the application becomes active (the
// permission refresh hangs on it). It stands for the run-time class
// TarnwickPermissionActivationObserver: the class is registered once per process
// (registering it twice stops the program), one instance holds the callback, and the
// instance is kept for the rest of the process.
//
// Threading: install runs on the main thread; the callback runs on the main thread at
// every activation and must not block it.

#include <functional>
#include <memory>
#include <string_view>

#include "platform/window_shell/desktop_model.hpp"

namespace tarnwick::permissions::permission_activation {

inline constexpr std::string_view kObserverClass = "TarnwickPermissionActivationObserver";

class PermissionActivationObserver {
 public:
  using Callback = std::shared_ptr<const std::function<void()>>;
  explicit PermissionActivationObserver(Callback callback)
      : ivars_(std::move(callback)), drop_flag_(ivars_ != nullptr) {}

  // What the activation notification calls.
  void application_did_become_active() const {
    if (drop_flag_) (*ivars_)();
  }

 private:
  Callback ivars_;
  bool drop_flag_;  // whether a callback was stored
};

// Registers the class; a second registration is a broken invariant.
void register_observer_class();
bool observer_class_registered();

// Registers the class if needed, makes one instance holding the callback and hangs it
// on the desktop's "became active" event, for the rest of the process.
void install(platform::window_shell::DesktopModel& desktop, std::function<void()> callback);

}  // namespace tarnwick::permissions::permission_activation
