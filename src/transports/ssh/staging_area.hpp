#pragma once
// The staging area on a host: the root "$HOME/.cache/tarnwick/staging", the names of the
// folders made inside it, and the check every staging script runs before touching it.

#include <string>
#include <string_view>

namespace tarnwick::transports::ssh {

// Makes later files private, and exits 3 when the root is a symbolic link, is not a
// directory, or belongs to another account. Leaves the root's path in "$r".
inline constexpr std::string_view kStagingRootCheck =
    "umask 077; r=\"$HOME/.cache/tarnwick/staging\"; if [ -L \"$r\" ]; then exit 3; fi; "
    "[ -d \"$r\" ] || exit 3; u=$(id -u); o=$(ls -ldn \"$r\" | tr -s \" \" | cut -d \" \" -f 3); "
    "[ -n \"$u\" ] && [ \"$o\" = \"$u\" ] || exit 3";

// The last part of every remote staging path, before the folder name.
inline constexpr std::string_view kStagingRootTail = "/.cache/tarnwick/staging/";

// A staging folder name: exactly 32 characters, each a digit or a letter a to f.
bool is_dir_name(std::string_view text);

// The key of a host in the staging index: the FNV-1a digest of its alias.
std::string host_key(std::string_view alias);

}  // namespace tarnwick::transports::ssh
