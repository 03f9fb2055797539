#pragma once
// The application handle as Linux has it: pages are served by a loopback HTTP and
// WebSocket server and opened in the user's browser. Each window has a secret token in
// its URL's fragment; the URL is printed on standard output as "tarnwick: window
// {label} {url}" and written to "{runtime}/{label}.url" (0600) in the private runtime
// folder when this instance holds that folder (the single-instance guard); what a killed
// instance left there is removed at start, and this run's files at exit. A page proves its
// window with the token before anything else; its connection then carries that
// window's label, whatever the page says. One live connection per window: a newer one
// takes over and the older page is told so. The event loop runs on the thread that
// calls run(); the server has I/O threads of its own and hands commands to the command
// threads.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/window_shell/app_folders.hpp"
#include "platform/window_shell/asset_source.hpp"
#include "platform/window_shell/exit_signals.hpp"
#include "platform/window_shell/loopback_server.hpp"
#include "platform/window_shell/shell_core.hpp"
#include "platform/window_shell/single_instance.hpp"

namespace tarnwick::platform::window_shell {

// What the application is built from: its configuration text, package information,
// the windows the configuration declares (built at start), where the pages' files come
// from, and the authority that decides which page may call what.
struct ShellContext {
  std::string configuration;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::shared_ptr<const AssetSource> assets;
  // None: every shell command is refused.
  std::shared_ptr<const PermissionAuthority> permissions;
};

struct LoopbackOptions {
  FolderEnvironment folders = FolderEnvironment::of_process();
  std::size_t io_threads = 2;
  // Take the single-instance locks of the data and runtime folders and the socket (a
  // later launch is handed to this one). Without them (tests only) the data folder is
  // used unguarded and the runtime folder as it is found: the shell removes only the
  // files it wrote there.
  bool single_instance = true;
  // Turn SIGINT and SIGTERM into the exit request (the caller blocked them first).
  bool exit_on_signals = false;
  // This launch's arguments and working folder, handed over when another instance runs.
  std::vector<std::string> launch_args;
  std::string launch_cwd;
  // Where the window lines go.
  std::FILE* window_lines = stdout;
  UrlOpener url_opener;
  NotificationSender notification_sender;
  // Runs before the setup hook (managed state the builder was given).
  std::function<void(AppHandle&)> prepare;
};

class LoopbackPage;

class LoopbackShell final : public ShellCore {
 public:
  // The running shell, the answer of the instance this launch was handed to, or word
  // that another instance holds the runtime folder and did not answer.
  using Built = std::variant<std::unique_ptr<LoopbackShell>, SingleInstanceGuard::HandedOff,
                             SingleInstanceGuard::NotAnswering>;

  // Builds the application: the single-instance guard, the runtime, data and cache
  // folders, the server, the declared windows and the launcher, then the setup hook on
  // the calling thread. A data folder this launch may not use (it has none, or cannot
  // take its lock) is an error for app_data_dir(); without a runtime folder the window
  // lines are only printed. An error names what failed.
  static support::Result<Built, std::string> build(ShellContext context, ShellHooks hooks,
                                                   LoopbackOptions options);

  LoopbackShell(ShellContext context, ShellHooks hooks, LoopbackOptions options);
  ~LoopbackShell() override;

  support::Result<std::filesystem::path, std::string> app_data_dir() const override;
  std::optional<support::UniqueFd> app_data_dir_handle() const override;
  support::Result<std::filesystem::path, std::string> app_cache_dir() const override;
  support::Result<std::filesystem::path, std::string> app_runtime_dir() const override;
  void exit_now(int code) override;

  // Runs the event loop until the exit event has run, then closes the pages, stops the
  // server and removes the runtime folder; the exit code.
  int run(RunEventHandler on_run_event);

  std::uint16_t port() const { return port_; }
  // "tarnwick: window launcher {url}".
  std::string launcher_line() const;
  // Tells every connected page why and disconnects it; pages reconnect by themselves.
  void disconnect_pages(std::string_view reason);

  // For the server and the pages.
  std::optional<std::string> authenticate(std::string_view first_message) const;
  std::shared_ptr<PageEndpoint> page_connected(std::shared_ptr<PageLink> link,
                                               const std::string& label);
  void page_closed(const LoopbackPage& page);

 protected:
  std::string page_url(const WindowConfig& config, const std::string& token) const override;
  void window_built(const std::string& label, const std::string& url) override;
  void window_destroyed(const std::string& label) override;
  void deliver_event(std::optional<std::string_view> label, std::string_view event,
                     const std::string& message, const support::Json& payload) override;
  void deliver_attribute(const std::string& label, const std::string& message) override;

 private:
  support::Result<void, std::string> start();
  void shut_down();
  // Removes the files an instance keeps in the runtime folder (window addresses and
  // working folders) but not the single-instance guard's; nothing else there.
  void remove_run_files();
  bool holds_runtime_folder() const;
  void write_url_file(const std::filesystem::path& path, const std::string& url);
  std::vector<std::shared_ptr<LoopbackPage>> live_pages() const;

  ShellContext context_;
  LoopbackOptions options_;
  FolderResult data_dir_;
  FolderResult cache_dir_;
  // Where this run keeps its files; set before the setup, never changed afterwards.
  FolderResult runtime_dir_;
  std::atomic<bool> run_files_removed_{false};
  std::unique_ptr<SingleInstanceGuard> guard_;
  std::unique_ptr<LoopbackServer> server_;
  std::unique_ptr<ExitSignalWatcher> signals_;
  std::uint16_t port_ = 0;

  mutable std::mutex pages_mutex_;
  std::map<std::string, std::shared_ptr<LoopbackPage>, std::less<>> pages_;
};

}  // namespace tarnwick::platform::window_shell
