#pragma once
// Which tmux executable the adapter runs, and the fixed head of every local tmux
// command: each one names its server's socket and ignores the user's configuration.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::transports::tmux {

// The tmux program, found once per process and shared by every caller: the first
// executable "tmux" in a folder of PATH, else the first at /opt/homebrew/bin,
// /usr/local/bin and /usr/bin, else the bare name "tmux".
std::shared_ptr<const std::string> resolved_tmux_program();

// The search behind resolved_tmux_program, given the value of PATH (none when unset).
std::string find_tmux_program(std::optional<std::string_view> path_variable);

// "-f", "/dev/null", "-S", the socket path, then the command's own arguments.
std::vector<std::string> tmux_arguments(std::string_view socket_path,
                                        const std::vector<std::string>& command);

}  // namespace tarnwick::transports::tmux
