#pragma once
// Assembles the loopback shell in the order the program gives: plugins, managed state,
// the command handler and the hooks. The order is recorded, so that it can be checked.
// On Linux the tray-relative positioning and the updater plugins register nothing.
// Main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_shell/loopback_shell.hpp"

namespace tarnwick::platform::window_shell {

class ShellBuilder {
 public:
  using SecondInstance =
      std::function<void(AppHandle&, const std::vector<std::string>&, const std::string&)>;

  ShellBuilder& single_instance(SecondInstance callback);
  // A plugin with nothing to register here.
  ShellBuilder& plugin(std::string name);
  ShellBuilder& notifications(NotificationSender sender);
  ShellBuilder& global_shortcuts();

  template <typename T>
  ShellBuilder& manage(T value) {
    registrations_.push_back("state " + type_display_name(typeid(T)));
    auto stored = std::make_shared<T>(std::move(value));
    managed_.push_back([stored](AppHandle& app) { app.manage(std::move(*stored)); });
    return *this;
  }

  ShellBuilder& invoke_handler(InvokeHandler handler);
  ShellBuilder& setup(std::function<ShellResult(AppHandle&)> hook);
  ShellBuilder& on_webview_event(std::function<void(AppHandle&, const WebviewEvent&)> hook);
  ShellBuilder& on_page_load(std::function<void(AppHandle&, const PageLoadEvent&)> hook);
  ShellBuilder& on_window_event(std::function<void(AppHandle&, const WindowEvent&)> hook);

  // What was registered, in order ("plugin single-instance", "state ...", "setup", ...).
  const std::vector<std::string>& registrations() const { return registrations_; }

  // Builds the application from the context (see LoopbackShell::build).
  support::Result<LoopbackShell::Built, std::string> build(ShellContext context,
                                                           LoopbackOptions options);

 private:
  std::vector<std::string> registrations_;
  ShellHooks hooks_;
  bool single_instance_ = false;
  NotificationSender notification_sender_;
  std::vector<std::function<void(AppHandle&)>> managed_;
};

}  // namespace tarnwick::platform::window_shell
