/*
 * Gathers the inputs of a socket search: the root folder, TMUX_TMPDIR and the user id, then the
 * caller's configured and excluded entries. Fixed values replace all the live reads at once.
 * Otherwise each search reads the two variables anew, while the user id stays in process-wide
 * state once a probe has found it.
 */
#include "src/transports/tmux/adapter_env.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>

namespace tarnwick::transports::tmux {
namespace {

std::optional<std::uint32_t> uid_from_temporary_file() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  if (error) return std::nullopt;
  std::string pattern = (folder / "tarnwick-uid-XXXXXX").string();
  // mkstemp replaces the X's in place, so `pattern` then holds the real name that unlink needs.
  int fd = mkstemp(pattern.data());
  if (fd < 0) return std::nullopt;
  struct stat info {};
  bool known = fstat(fd, &info) == 0;
  // The owner has been read by now, so the file is removed and closed whether or not fstat
  // succeeded.
  unlink(pattern.c_str());
  close(fd);
  if (!known) return std::nullopt;
  return static_cast<std::uint32_t>(info.st_uid);
}

// tmux keeps the per-user folders in "/tmp". A run that must never meet the servers of
// whoever started it (the tests) names a folder of its own instead.
std::string live_socket_root() {
  const char* root = std::getenv("TARNWICK_TMUX_SOCKET_ROOT");
  return root != nullptr && *root != '\0' ? root : "/tmp";
}

}  // namespace

std::optional<std::uint32_t> probe_uid() {
  static std::mutex mutex;
  static std::optional<std::uint32_t> learned;
  std::lock_guard lock(mutex);
  // Only a success is kept: after a failure `learned` stays empty and the next call probes again.
  // The lock keeps two threads from doing this at once.
  if (!learned) learned = uid_from_temporary_file();
  return learned;
}

SocketSearch AdapterEnv::search_for(const std::vector<std::string>& configured,
                                    const std::vector<std::string>& excluded) const {
  SocketSearch search;
  if (const auto* fixed = std::get_if<FixedEnvironment>(&base)) {
    search.socket_root = fixed->socket_root;
    search.tmux_tmpdir = fixed->tmux_tmpdir;
    search.uid = fixed->uid;
  } else {
    search.socket_root = live_socket_root();
    const char* tmpdir = std::getenv("TMUX_TMPDIR");
    // A variable set to the empty string counts as unset.
    if (tmpdir != nullptr && *tmpdir != '\0') search.tmux_tmpdir = tmpdir;
    search.uid = probe_uid();
  }
  search.with_user_paths(configured);
  for (const auto& entry : excluded) {
    (entry.starts_with('/') ? search.excluded_paths : search.excluded_names).push_back(entry);
  }
  return search;
}

}  // namespace tarnwick::transports::tmux
