#pragma once
// Where the application keeps its data, its cache and its runtime files, by the XDG
// rules: "tarnwick" inside $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_RUNTIME_DIR when
// each is absolute, else under $HOME. The questions create nothing; the window shell
// creates the folders once, when the application is built. Pure functions; any thread.

#include <filesystem>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

// The variables the rules read, as they were when the shell started.
struct FolderEnvironment {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_cache_home;
  std::optional<std::string> xdg_runtime_dir;
  std::optional<std::string> home;

  static FolderEnvironment of_process();
};

using FolderResult = support::Result<std::filesystem::path, std::string>;

// $XDG_DATA_HOME/tarnwick, else $HOME/.local/share/tarnwick.
FolderResult app_data_dir_for(const FolderEnvironment& environment);
// $XDG_CACHE_HOME/tarnwick, else $HOME/.cache/tarnwick.
FolderResult app_cache_dir_for(const FolderEnvironment& environment);
// $XDG_RUNTIME_DIR/tarnwick, else the folder "runtime" inside the cache folder.
FolderResult runtime_dir_for(const FolderEnvironment& environment);

// Creates `folder` with mode 0700 when it is missing (its parents with the usual
// mode); a folder that exists keeps its mode. The error says what failed.
support::Result<void, std::string> create_private_folder(const std::filesystem::path& folder);

}  // namespace tarnwick::platform::window_shell
