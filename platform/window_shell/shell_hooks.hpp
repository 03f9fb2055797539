#pragma once
// What the program gives the window shell when it builds it: the command handler and
// the hooks, each optional. Hooks run on the main thread.

#include <functional>
#include <string>
#include <vector>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/invoke.hpp"

namespace tarnwick::platform::window_shell {

struct ShellHooks {
  // Every named command from a page (the command dispatcher).
  InvokeHandler invoke;
  // Runs once while the application is built; an error fails the build.
  std::function<ShellResult(AppHandle&)> setup;
  // File drags over a page.
  std::function<void(AppHandle&, const WebviewEvent&)> webview_event;
  // Both ends of every page load.
  std::function<void(AppHandle&, const PageLoadEvent&)> page_load;
  // Every window's events; may prevent a close request.
  std::function<void(AppHandle&, const WindowEvent&)> window_event;
  // The program was launched again; the running instance gets the arguments and the
  // working folder of that launch.
  std::function<void(AppHandle&, const std::vector<std::string>& args, const std::string& cwd)>
      second_instance;
};

using RunEventHandler = std::function<void(AppHandle&, const RunEvent&)>;
using NotificationSender = std::function<ShellResult(const Notification&)>;
// Opens a URL with the user's default program; true when it was opened.
using UrlOpener = std::function<bool(std::string_view url)>;

}  // namespace tarnwick::platform::window_shell
