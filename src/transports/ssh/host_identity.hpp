#pragma once
// The identity of the host behind an alias: a digest of the resolved user, host name,
// port, proxy jump and host key alias and of the fingerprints of the host keys that the
// user's known-hosts files hold for it. A change of any of these means the connection
// master may lead somewhere else.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/transports/ssh/resolved_config.hpp"
#include "src/transports/ssh/ssh_runner.hpp"

namespace tarnwick::transports::ssh {

struct IdentityInputs {
  std::string user;
  std::string hostname;
  std::string port;
  std::string proxyjump;     // empty when absent or "none"
  std::string hostkeyalias;  // empty when absent or "none"
  std::vector<std::string> known_hosts_files;
  bool known_hosts_command = false;  // a KnownHostsCommand is configured

  bool operator==(const IdentityInputs&) const = default;
};

// The "ssh -G" keys the identity is read from.
const std::vector<std::string_view>& identity_config_keys();

// The inputs from resolved configuration values; none when user, hostname or port is
// missing.
std::optional<IdentityInputs> identity_inputs_from(const ConfigValues& values);

// The known-hosts files: the words of the user value, then those of the global value,
// without the words "none" (in any case). Paths are used as written.
std::vector<std::string> parse_identity_inputs(std::string_view user_known_hosts,
                                               std::string_view global_known_hosts);

// The name the known-hosts files list the host under: the host key alias or host name,
// as "[name]:port" unless the port is 22.
std::string known_hosts_lookup_name(const IdentityInputs& inputs);

// The "SHA256:" fingerprints in one ssh-keygen output, in order; comment lines skipped.
std::vector<std::string> parse_fingerprints(std::string_view output);

// Sixteen hexadecimal digits; none without fingerprints or with a known-hosts command.
std::optional<std::string> identity_digest(const IdentityInputs& inputs,
                                           std::vector<std::string> fingerprints);

// Looks the host up in each known-hosts file with ssh-keygen (3 s each) and digests
// what it finds.
std::optional<std::string> host_identity(const IdentityInputs& inputs, const SshRunner& run,
                                         const std::atomic<bool>* cancel);

}  // namespace tarnwick::transports::ssh
