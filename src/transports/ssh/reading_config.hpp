#pragma once
// The ssh configuration file Tarnwick's ssh runs read in place of the account's own (ssh
// -F). Users name none: ssh reads the ~/.ssh/config of the account, as they expect. ssh
// finds that file through the account's entry in the password database, not through
// HOME, so a development run that must not read the configuration of whoever started it
// (the tests) names a file of its own in TARNWICK_SSH_CONFIG.
//
// Threading: developer_ssh_config reads the process environment; the runners that
// reading_config returns are called from several threads at once, as those they wrap are.

#include <optional>
#include <string>

#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

// TARNWICK_SSH_CONFIG when it is set and not empty.
std::optional<std::string> developer_ssh_config();

// `run` with "-F" and `file` before the arguments of every ssh it runs; other programs
// (ssh-keygen) as given. Without a file, `run` itself.
SshRunner reading_config(SshRunner run, std::optional<std::string> file);
SshInputRunner reading_config(SshInputRunner run, std::optional<std::string> file);

}  // namespace tarnwick::transports::ssh
