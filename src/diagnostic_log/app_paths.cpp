#include "src/diagnostic_log/app_paths.hpp"

#include "platform/window_shell/app_folders.hpp"

namespace tarnwick::diagnostic_log {

std::optional<AppPaths> app_paths(const platform::window_shell::AppHandle& app) {
  auto cache = app.app_cache_dir();
  if (!cache) return std::nullopt;
  AppPaths paths{*cache / "diagnostic-logs", std::nullopt};
  // The same home the cache folder falls back on.
  auto home = platform::window_shell::FolderEnvironment::of_process().home;
  // "/home/ann/" would never match the "/home/ann" in front of a file's name, and the
  // home folder would pass into the log unredacted.
  while (home && home->size() > 1 && home->back() == '/') home->pop_back();
  if (home && !home->empty()) paths.home = std::filesystem::path(*home);
  return paths;
}

std::string home_relative(const std::filesystem::path& path,
                          const std::optional<std::filesystem::path>& home) {
  if (!home || home->empty()) return path.string();
  const std::filesystem::path relative =
      path.lexically_normal().lexically_relative(home->lexically_normal());
  if (relative.empty() || *relative.begin() == "..") return path.string();
  if (relative == ".") return "~";
  return "~/" + relative.string();
}

}  // namespace tarnwick::diagnostic_log
