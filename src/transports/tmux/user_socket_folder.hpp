#pragma once
// Test helper: this account's tmux socket folder under a base folder ("tmux-" and the
// user id), created private as tmux itself creates it, so that discovery searches it.

#include <unistd.h>

#include <filesystem>
#include <string>

namespace tarnwick::transports::tmux {

inline std::filesystem::path make_user_socket_folder(const std::filesystem::path& base) {
  std::filesystem::path folder = base / ("tmux-" + std::to_string(::geteuid()));
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  return folder;
}

}  // namespace tarnwick::transports::tmux
