#pragma once
// The application handle: everything the program asks of the window shell that stands
// in for the macOS web-view shell. Managed state by type, the main thread, windows by
// label, events to pages, the exit request, notifications, opening a URL, the data and
// cache folders, and the models of the hot keys, the menu-bar item and the AppKit-side
// facts. Two implementations: the loopback shell (pages in a browser on 127.0.0.1) and
// the in-memory fake of unit tests. Every method may be called from any thread; hooks,
// window events and model observers run on the main thread.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/desktop_model.hpp"
#include "platform/window_shell/hot_keys.hpp"
#include "platform/window_shell/managed_state.hpp"
#include "platform/window_shell/shell_types.hpp"
#include "platform/window_shell/tray_model.hpp"
#include "platform/window_shell/tray_positioner.hpp"
#include "support/json_fwd.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::platform::window_shell {

using ShellResult = support::Result<void, std::string>;

// Whether a task given to the command threads started (or waits for a thread).
enum class TaskStart { Started, ShuttingDown, NoThread };

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Puts a value under management; a second value of the same type stops the program.
  template <typename T>
  void manage(T value) {
    managed_state().put<T>(std::move(value));
  }
  // The managed value of type T, or null.
  template <typename T>
  T* try_state() {
    return managed_state().find<T>();
  }
  virtual ManagedState& managed_state() = 0;

  virtual const PackageInfo& package_info() const = 0;

  // The per-application data and cache folders ("tarnwick" under the XDG folders, or
  // what a test gave the fake); an error text when the shell cannot say. Nothing is
  // created by asking.
  virtual support::Result<std::filesystem::path, std::string> app_data_dir() const = 0;
  // The data folder as this run checked it and holds its lock, opened once more for the
  // caller (invalid when that failed): documents go there whatever its path leads to
  // later. None when the shell holds no such folder (the fake, or a shell without the
  // single-instance guard): the folder is then opened by its path.
  virtual std::optional<support::UniqueFd> app_data_dir_handle() const { return std::nullopt; }
  virtual support::Result<std::filesystem::path, std::string> app_cache_dir() const = 0;
  // The private folder of this run's working files: the runtime folder when this
  // instance keeps its files there. Working folders made in it with the prefix
  // "capture-" go with the run: removed at exit, and after a run that was killed, by the
  // next instance that takes the folder. An error text when this run has none.
  virtual support::Result<std::filesystem::path, std::string> app_runtime_dir() const = 0;

  // Runs `work` on the main thread; false once the event loop accepts no more work.
  virtual bool run_on_main_thread(std::function<void()> work) = 0;
  virtual bool is_main_thread() const = 0;
  // Starts a task on the shell's command threads (never the server's I/O threads); when
  // every one is busy and no more may be started, the task waits for the first that is
  // free. Says why a task did not start: the shell is shutting down, or no command
  // thread runs and none could be started.
  virtual TaskStart start_task(std::function<void()> task) = 0;
  // The same; true when the task started or waits for a thread.
  bool spawn(std::function<void()> task) {
    return start_task(std::move(task)) == TaskStart::Started;
  }

  // Windows, by label. Building fails when the label is taken or not a valid label.
  virtual ShellResult build_window(WindowConfig config) = 0;
  virtual bool has_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual ShellResult show_window(std::string_view label) = 0;
  virtual ShellResult hide_window(std::string_view label) = 0;
  virtual ShellResult focus_window(std::string_view label) = 0;
  // Asks to close: the window-event hook gets a close request on the main thread and
  // may prevent it; otherwise the window is destroyed.
  virtual ShellResult close_window(std::string_view label) = 0;
  virtual ShellResult destroy_window(std::string_view label) = 0;
  virtual support::Result<bool, std::string> is_window_visible(std::string_view label) const = 0;
  virtual support::Result<bool, std::string> is_window_focused(std::string_view label) const = 0;
  // The address of the window's page, its token in the fragment.
  virtual support::Result<std::string, std::string> window_url(std::string_view label) const = 0;
  virtual support::Result<WindowConfig, std::string> window_config(
      std::string_view label) const = 0;
  // Sets (a value) or removes (none) a "data-" attribute of the root element of the
  // window's page, now and at every later load.
  virtual ShellResult set_document_attribute(std::string_view label, std::string_view name,
                                             std::optional<std::string> value) = 0;

  // Sends an event to every page, or to the page of one window.
  virtual void emit(std::string_view event, const support::Json& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event,
                       const support::Json& payload) = 0;

  // Asks the event loop to end: the run-event callback gets ExitRequested and then Exit,
  // and the process ends with `code`. False when the request could not be handed to
  // the event loop (it accepts no more work); an exit already under way counts as
  // handed over.
  virtual bool request_exit(int code) = 0;
  // When the event loop cannot take the exit request: runs the shell's own clean-up
  // (pages, server, runtime folder) and ends the process with `code` at once, without
  // the run events.
  virtual void exit_now(int code) = 0;

  // Records a desktop notification and hands it to the installed sender.
  virtual ShellResult notify(const Notification& notification) = 0;
  virtual std::vector<Notification> notifications() const = 0;
  // Opens a URL with the user's default program; true when it was opened.
  virtual bool open_url(std::string_view url) = 0;

  virtual HotKeys& hot_keys() = 0;
  virtual TrayModel& tray() = 0;
  virtual TrayPositioner& positioner() = 0;
  virtual DesktopModel& desktop() = 0;
};

}  // namespace tarnwick::platform::window_shell
