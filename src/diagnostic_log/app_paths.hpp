#pragma once
// Where the diagnostic logs are kept and how the folder is shown to the user: the
// application cache folder's "diagnostic-logs", with the home folder written as "~".
// Any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::diagnostic_log {

struct AppPaths {
  std::filesystem::path log_dir;
  std::optional<std::filesystem::path> home;
};

// None when the application cache folder cannot be resolved.
std::optional<AppPaths> app_paths(const platform::window_shell::AppHandle& app);

// "~" for the home folder itself, "~/" and the rest for a path inside it, otherwise the
// path as it is.
std::string home_relative(const std::filesystem::path& path,
                          const std::optional<std::filesystem::path>& home);

}  // namespace tarnwick::diagnostic_log
