#pragma once
// What both implementations of the application handle share: the windows with their
// tokens, managed state, the main loop and the run events, the command threads, the
// shell's own commands ("plugin:event|listen", "plugin:event|unlisten",
// "plugin:window|close", and for the launcher page alone "plugin:launcher|state",
// "plugin:launcher|choose" and "plugin:launcher|press"), the check of every page's call
// against the permission authority, the hooks, notifications and the models. The launcher page is
// told "launcher-changed" whenever what it shows (the windows, the menu-bar items, the registered
// hot keys) changed. An implementation adds how pages are reached (the loopback server, or a record
// for tests).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/invoke.hpp"
#include "platform/window_shell/main_thread.hpp"
#include "platform/window_shell/permission_authority.hpp"
#include "platform/window_shell/shell_hooks.hpp"
#include "support/concurrency/elastic_pool.hpp"

namespace tarnwick::platform::window_shell {

// The connected page a call came from: its window's label (from its token) and its
// event subscriptions.
class PageSession {
 public:
  virtual ~PageSession() = default;
  virtual const std::string& label() const = 0;
  // Subscribes the page to an event; the id unsubscribes it.
  virtual std::uint64_t listen(const std::string& event) = 0;
  virtual bool unlisten(std::uint64_t id) = 0;
};

class ShellCore : public AppHandle {
 public:
  // Without an authority every shell command is refused.
  ShellCore(PackageInfo package, ShellHooks hooks,
            std::shared_ptr<const PermissionAuthority> permissions);
  ~ShellCore() override;

  ManagedState& managed_state() override { return state_; }
  const PackageInfo& package_info() const override { return package_; }

  bool run_on_main_thread(std::function<void()> work) override;
  bool is_main_thread() const override;
  TaskStart start_task(std::function<void()> task) override;

  ShellResult build_window(WindowConfig config) override;
  bool has_window(std::string_view label) const override;
  std::vector<std::string> window_labels() const override;
  ShellResult show_window(std::string_view label) override;
  ShellResult hide_window(std::string_view label) override;
  ShellResult focus_window(std::string_view label) override;
  ShellResult close_window(std::string_view label) override;
  ShellResult destroy_window(std::string_view label) override;
  support::Result<bool, std::string> is_window_visible(std::string_view label) const override;
  support::Result<bool, std::string> is_window_focused(std::string_view label) const override;
  support::Result<std::string, std::string> window_url(std::string_view label) const override;
  support::Result<WindowConfig, std::string> window_config(std::string_view label) const override;
  ShellResult set_document_attribute(std::string_view label, std::string_view name,
                                     std::optional<std::string> value) override;

  void emit(std::string_view event, const support::Json& payload) override;
  void emit_to(std::string_view label, std::string_view event,
               const support::Json& payload) override;

  bool request_exit(int code) override;

  ShellResult notify(const Notification& notification) override;
  std::vector<Notification> notifications() const override;
  bool open_url(std::string_view url) override;
  void set_notification_sender(NotificationSender sender);
  void set_url_opener(UrlOpener opener);

  HotKeys& hot_keys() override { return hot_keys_; }
  TrayModel& tray() override { return tray_; }
  TrayPositioner& positioner() override { return positioner_; }
  DesktopModel& desktop() override { return desktop_; }

  // Runs the setup hook on the calling thread.
  ShellResult run_setup();
  // Runs the event loop on the calling thread, which becomes the main thread, until the
  // exit event has run; returns the exit code.
  int run_event_loop(RunEventHandler on_run_event);

  // A call from a page. A call the permission authority refuses fails with its refusal
  // and nothing of it runs. Shell commands are answered here; every other command goes
  // to the command handler on a command thread, and an unknown one is rejected with the
  // shell's unknown-command error.
  void invoke_from_page(const std::shared_ptr<PageSession>& page, std::string command,
                        support::Json args, InvokeResponder responder);
  // Page load ends and file drags, handed to the hooks on the main thread.
  void page_load(const std::string& label, PageLoadPhase phase);
  void page_drag(const std::string& label, DragDropEvent drag);
  // The second-instance hook, on the main thread.
  void second_instance(std::vector<std::string> args, std::string cwd);

  // The label of the window whose token this is; the tokens are compared in constant time.
  std::optional<std::string> label_for_token(std::string_view token) const;
  // The initialisation data and the root attributes a page of the window receives first.
  support::Json page_start_message(const std::string& label) const;

  // Events whose newer value replaces an older one not yet sent.
  static bool replaces_older(std::string_view event);

 protected:
  // The address of a window's page.
  virtual std::string page_url(const WindowConfig& config, const std::string& token) const = 0;
  virtual void window_built(const std::string& label, const std::string& url) = 0;
  virtual void window_destroyed(const std::string& label) = 0;
  // `label` none: every page. `message` is the compact JSON text of the event message.
  virtual void deliver_event(std::optional<std::string_view> label, std::string_view event,
                             const std::string& message, const support::Json& payload) = 0;
  virtual void deliver_attribute(const std::string& label, const std::string& message) = 0;

  // Stops the command threads, waiting for running tasks; implementations call it first
  // in their destructor.
  void stop_tasks();
  // Closes the main loop without the exit events (a shell that never ran).
  void close_main_loop() { main_loop_.close(); }

 private:
  struct WindowRecord {
    WindowConfig config;
    std::string token;
    std::string url;
    bool visible = false;
    bool focused = false;
    std::map<std::string, std::string> attributes;
  };

  void window_event(WindowEvent event);
  void handle_shell_command(const std::shared_ptr<PageSession>& page, const std::string& command,
                            const support::Json& args, InvokeResponder responder);
  void handle_launcher_command(const std::string& command, const support::Json& args,
                               InvokeResponder responder);
  // What the launcher page shows: the menu-bar items, the hot keys and the windows.
  support::Json launcher_state() const;
  // Tells the launcher page, when there is one, that what it shows changed.
  void launcher_changed();
  template <typename F>
  auto with_window(std::string_view label, F change) const;

  PackageInfo package_;
  ShellHooks hooks_;
  std::shared_ptr<const PermissionAuthority> permissions_;
  ManagedState state_;
  MainLoop main_loop_;
  HotKeys hot_keys_;
  TrayModel tray_;
  TrayPositioner positioner_;
  DesktopModel desktop_;

  mutable std::mutex mutex_;
  std::map<std::string, WindowRecord, std::less<>> windows_;
  std::vector<Notification> notifications_;
  NotificationSender notification_sender_;
  UrlOpener url_opener_;
  RunEventHandler on_run_event_;
  std::atomic<bool> exit_requested_{false};
  int exit_code_ = 0;

  // Last: destroyed first, while everything its tasks use still exists.
  std::unique_ptr<support::ElasticPool> tasks_;
};

// The label of the launcher window, the stand-in's own page for the menu-bar item and
// the global shortcuts.
inline constexpr std::string_view kLauncherLabel = "launcher";
// The event that tells the launcher page to read its state again.
inline constexpr std::string_view kLauncherChangedEvent = "launcher-changed";

// Whether `label` may name a window: ASCII letters, digits, "-", "/", ":" and "_".
bool is_valid_window_label(std::string_view label);
// Whether `event` may name an event: the same characters.
bool is_valid_event_name(std::string_view event);

}  // namespace tarnwick::platform::window_shell
