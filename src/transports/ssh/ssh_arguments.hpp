#pragma once
// The argument lists of ssh runs. Every run carries the same ten "-o" options, and the
// host alias always follows "--", so that no alias can be read as an option.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/transports/ssh/remote_token.hpp"

namespace tarnwick::transports::ssh {

// The ten options, each after its own "-o". Without a control socket the run neither
// starts nor joins a connection master.
std::vector<std::string> contract_args(const std::optional<std::string>& control_path);

// The options, then "-G", "--" and the alias: prints the alias's resolved configuration.
std::vector<std::string> config_args(const std::optional<std::string>& control_path,
                                     std::string_view alias);

// The options, "--", the alias and the arguments that run `script` (a fixed text of
// ours, without single quotes) with "sh -c" on the host, the tokens as its positional
// parameters, then `words`: texts Tarnwick itself made from tokens (the guard formats of
// a tmux call), each quoted as one shell word. A script that mentions tmux also gets the
// usual package folders on PATH.
std::vector<std::string> remote_script_args(const std::optional<std::string>& control_path,
                                            std::string_view alias, std::string_view script,
                                            const std::vector<RemoteToken>& tokens,
                                            const std::vector<std::string>& words = {});

// Asks the master behind `control_path` to exit, ending every session it carries.
std::vector<std::string> master_exit_args(std::string_view control_path, std::string_view alias);

// Asks the master behind `control_path` to take no new sessions: it gives up its control
// socket at once and exits when the sessions it carries have ended.
std::vector<std::string> master_stop_args(std::string_view control_path, std::string_view alias);

}  // namespace tarnwick::transports::ssh
