#pragma once
// Test helper: the setup's environment for a run on the in-memory shell in a temporary
// folder: the system clock, tmux searched in a private socket folder, the real runners
// (ssh reading the configuration the run names, as the application's do), no desktop
// clipboard, the real menu-bar item, and a diagnostic log that leaves
// standard error alone. The trace records each step's name.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/capture/desktop_clipboard.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/transports/ssh/reading_config.hpp"
#include "src/tray/builder.hpp"
#include "src/tray/menu_bar_item.hpp"

namespace tarnwick::shell::testing {

class StepRecord {
 public:
  void add(std::string_view step) {
    std::lock_guard lock(mutex_);
    steps_.emplace_back(step);
  }
  std::vector<std::string> steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
};

inline SetupEnvironment test_environment(const std::filesystem::path& tmux_tmpdir,
                                         std::shared_ptr<StepRecord> steps = nullptr) {
  SetupEnvironment env;
  env.clock = std::make_shared<support::SystemClock>();
  env.waits = std::make_shared<SteadyWaits>();
  env.tmux = transports::tmux::AdapterEnv{
      transports::tmux::FixedEnvironment{tmux_tmpdir.string(), tmux_tmpdir.string(), getuid()},
      std::nullopt};
  env.run = exec::system_command_runner();
  const auto ssh_config = transports::ssh::developer_ssh_config();
  env.ssh = transports::ssh::reading_config(transports::ssh::system_ssh_runner(), ssh_config);
  env.ssh_input = transports::ssh::reading_config(
      transports::ssh::SshInputRunner(transports::ssh::run_ssh_with_input), ssh_config);
  auto clipboard = std::make_shared<capture::DesktopClipboard>("", "");
  env.clipboard = clipboard;
  env.clipboard_images = clipboard;
  env.diagnostic_log = [](platform::window_shell::AppHandle&, core::DiagnosticLogLevel level) {
    return std::make_shared<diagnostic_log::LevelCell>(level);
  };
  env.menu_bar.install = tray::install_menu_bar_item;
  env.menu_bar.drive = tray::builder::drive;
  if (steps) env.trace = [steps](std::string_view step) { steps->add(step); };
  return env;
}

}  // namespace tarnwick::shell::testing
