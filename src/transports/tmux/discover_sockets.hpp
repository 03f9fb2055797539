#pragma once
// Finds the current user's tmux server sockets: the entries of the per-user socket
// folders "tmux-UID" (under TMUX_TMPDIR first, then under the socket root), then the
// configured absolute paths; each in canonical form, excluded ones left out, each path
// once, labelled by its file name (name#hash when several share a name).
//
// A per-user folder is searched only when tmux itself would use it: a folder (not a
// link), owned by the user, that accounts outside the user and the user's group cannot
// reach into. In a searched folder only what the user owns is taken, so a socket that
// another account put there (a hard link to its own server, say) is passed over too.
// What is passed over takes no label, so it never changes the labels of the user's own
// sockets.

#include <string>
#include <string_view>
#include <vector>

#include "src/transports/tmux/discovered_socket.hpp"
#include "src/transports/tmux/socket_search.hpp"

namespace tarnwick::transports::tmux {

// Why a per-user folder, or a socket in one, was passed over.
enum class PassedOverReason {
  FolderNotAFolder,        // the folder's path is a link or a file
  FolderOfAnotherAccount,  // the folder belongs to another account
  FolderOpenToOthers,      // the folder grants access to accounts outside the user's group
  SocketOfAnotherAccount,  // a socket in the user's folder belongs to another account
};

struct PassedOverPlace {
  std::string path;
  PassedOverReason reason = PassedOverReason::FolderOfAnotherAccount;
  // The per-user folder tmux itself uses (under TMUX_TMPDIR when that exists, else
  // under the socket root).
  bool default_folder = false;

  bool operator==(const PassedOverPlace&) const = default;
};

struct SocketDiscovery {
  std::vector<DiscoveredSocket> sockets;
  std::vector<PassedOverPlace> passed_over;  // in search order, each path once
};

// Never fails: a folder or path that cannot be read contributes nothing. Entries are
// not filtered by type here; planning drops files that are not sockets. Without a user
// id no folder is searched.
SocketDiscovery discover_sockets(const SocketSearch& search);

// One label per path, in order: the path's file name, or "name#" and fnv1a_hex of the
// whole path when two or more paths share that file name.
std::vector<std::string> container_labels(const std::vector<std::string>& paths);

// The 64-bit FNV-1a hash of the bytes as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

}  // namespace tarnwick::transports::tmux
