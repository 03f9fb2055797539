#pragma once
// The user's pictures folder as the XDG user-directories file names it: the last
// XDG_PICTURES_DIR line of "user-dirs.dirs", its shell quoting undone, with only a leading
// "$HOME/" expanded. The file is read, never run by a shell. Pure functions but for the
// one file read; any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::screenshot_discovery {

// The variables the rules read.
struct DiscoveryEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> xdg_config_home;

  static DiscoveryEnvironment of_process();
};

// The value of the last XDG_PICTURES_DIR assignment in `text`, when it is an absolute
// path or "$HOME/" followed by a path; none otherwise.
std::optional<std::filesystem::path> pictures_dir_in(std::string_view text,
                                                     const std::optional<std::string>& home);

// The folder of $XDG_CONFIG_HOME/user-dirs.dirs (else $HOME/.config/user-dirs.dirs),
// else $HOME/Pictures; none when neither can be named.
std::optional<std::filesystem::path> pictures_folder(const DiscoveryEnvironment& environment);

}  // namespace tarnwick::screenshot_discovery
