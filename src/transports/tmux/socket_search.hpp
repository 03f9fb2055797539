#pragma once
// The places one tmux discovery looks at. Entries that begin with "/" are absolute;
// the others are kept apart so that the scan can report them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::transports::tmux {

struct SocketSearch {
  std::string socket_root;                    // holds the per-user socket folder
  std::vector<std::string> configured_paths;  // absolute configured entries, in order
  std::vector<std::string> configured_names;  // configured entries that are not absolute
  std::vector<std::string> excluded_paths;    // absolute excluded entries, in order
  std::vector<std::string> excluded_names;    // excluded entries that are not absolute
  std::optional<std::string> tmux_tmpdir;     // TMUX_TMPDIR when set and not empty
  std::optional<std::uint32_t> uid;           // none when it could not be learned

  // Files the configured entries into configured_paths and configured_names.
  SocketSearch& with_user_paths(const std::vector<std::string>& configured);

  bool operator==(const SocketSearch&) const = default;
};

}  // namespace tarnwick::transports::tmux
