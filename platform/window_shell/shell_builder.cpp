/*
 * Collects the program's callbacks, plugins and managed state, and hands them to
 * LoopbackShell::build. Each registering call adds a line to registrations_ and returns the
 * builder, so calls can be chained. A hook given twice is recorded twice, but only the last
 * callback is kept. No callback runs before build.
 */
#include "platform/window_shell/shell_builder.hpp"

namespace tarnwick::platform::window_shell {

ShellBuilder& ShellBuilder::single_instance(SecondInstance callback) {
  registrations_.push_back("plugin single-instance");
  single_instance_ = true;
  hooks_.second_instance = std::move(callback);
  return *this;
}

ShellBuilder& ShellBuilder::plugin(std::string name) {
  registrations_.push_back("plugin " + name);
  return *this;
}

ShellBuilder& ShellBuilder::notifications(NotificationSender sender) {
  registrations_.push_back("plugin notification");
  notification_sender_ = std::move(sender);
  return *this;
}

ShellBuilder& ShellBuilder::global_shortcuts() {
  // The hot-key model is part of every shell; every binding brings its own handler.
  registrations_.push_back("plugin global-shortcut");
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
  registrations_.push_back("invoke handler");
  hooks_.invoke = std::move(handler);
  return *this;
}

ShellBuilder& ShellBuilder::setup(std::function<ShellResult(AppHandle&)> hook) {
  registrations_.push_back("setup");
  hooks_.setup = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::on_webview_event(
    std::function<void(AppHandle&, const WebviewEvent&)> hook) {
  registrations_.push_back("webview event hook");
  hooks_.webview_event = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::on_page_load(
    std::function<void(AppHandle&, const PageLoadEvent&)> hook) {
  registrations_.push_back("page load hook");
  hooks_.page_load = std::move(hook);
  return *this;
}

ShellBuilder& ShellBuilder::on_window_event(
    std::function<void(AppHandle&, const WindowEvent&)> hook) {
  registrations_.push_back("window event hook");
  hooks_.window_event = std::move(hook);
  return *this;
}

support::Result<LoopbackShell::Built, std::string> ShellBuilder::build(ShellContext context,
                                                                       LoopbackOptions options) {
  // The builder's flag overwrites whatever the caller put into the options, while the sender below
  // replaces the caller's only if one was registered.
  options.single_instance = single_instance_;
  if (notification_sender_) options.notification_sender = notification_sender_;
  // Both are captured by value below, so the new prepare step holds no reference to this builder
  // or to the options.
  auto managed = managed_;
  auto prepare = std::move(options.prepare);
  options.prepare = [managed, prepare](AppHandle& app) {
    // Managed state goes in first, in the order of the manage calls, so that the caller's own
    // prepare step already finds it.
    for (const auto& put : managed) put(app);
    if (prepare) prepare(app);
  };
  return LoopbackShell::build(std::move(context), hooks_, std::move(options));
}

}  // namespace tarnwick::platform::window_shell
