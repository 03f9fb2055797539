#pragma once
// The environment the tmux scan lane builds each request's socket search from: the
// live process environment, or fixed values given by a test.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "src/transports/tmux/socket_search.hpp"

namespace tarnwick::transports::tmux {

// Reads the socket root, TMUX_TMPDIR and the user id at every search. The root is "/tmp",
// as for tmux itself, unless TARNWICK_TMUX_SOCKET_ROOT names another folder (not empty):
// then "/tmp" is not searched at all.
struct LiveEnvironment {};

// Used as given instead of the live reads.
struct FixedEnvironment {
  std::string socket_root;
  std::optional<std::string> tmux_tmpdir;
  std::optional<std::uint32_t> uid;
};

struct AdapterEnv {
  std::variant<LiveEnvironment, FixedEnvironment> base;
  std::optional<std::string> program;  // none: resolved_tmux_program()

  // The search for one scan request's configured and excluded socket entries.
  SocketSearch search_for(const std::vector<std::string>& configured,
                          const std::vector<std::string>& excluded) const;
};

// The user id of this process, learned from the owner of a fresh temporary file and
// kept once learned; none when no such file could be made or examined.
std::optional<std::uint32_t> probe_uid();

}  // namespace tarnwick::transports::tmux
