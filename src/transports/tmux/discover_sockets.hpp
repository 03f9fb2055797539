#pragma once
// Finds the current user's tmux server sockets: the entries of the per-user socket
// folders "tmux-UID" (under TMUX_TMPDIR first, then under the socket root), then the
// configured absolute paths; each in canonical form, excluded ones left out, each path
// once, labelled by its file name (name#hash when several share a name).

#include <string>
#include <string_view>
#include <vector>

#include "src/transports/tmux/discovered_socket.hpp"
#include "src/transports/tmux/socket_search.hpp"

namespace tarnwick::transports::tmux {

// Never fails: a folder or path that cannot be read contributes nothing. Entries are
// not filtered by type here; planning drops files that are not sockets.
std::vector<DiscoveredSocket> discover_sockets(const SocketSearch& search);

// One label per path, in order: the path's file name, or "name#" and fnv1a_hex of the
// whole path when two or more paths share that file name.
std::vector<std::string> container_labels(const std::vector<std::string>& paths);

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

}  // namespace tarnwick::transports::tmux
