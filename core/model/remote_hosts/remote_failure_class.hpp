#pragma once
// Why ssh itself failed while checking or scanning a host, with the texts the user sees:
// a message, what to do next, and a command to run in a terminal to see the problem.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class RemoteFailureClass {
  SshUnavailable,       // the ssh program could not be started
  ConfigInvalid,        // ssh could not read the configuration for the alias
  TimedOut,             // the host did not answer in time
  HostKeyChanged,       // the host's key differs from the known one
  HostKeyUnknown,       // the host's key is not known yet
  AuthFailed,           // signing in would need a password or passphrase prompt
  Unreachable,          // the host could not be reached
  RemoteShellUnusable,  // signed in, but the remote shell could not run a command
  Unclassified,         // any other failure
};

inline constexpr std::array<std::string_view, 9> kRemoteFailureClassNames = {
    "sshUnavailable", "configInvalid",       "timedOut",
    "hostKeyChanged", "hostKeyUnknown",      "authFailed",
    "unreachable",    "remoteShellUnusable", "unclassified"};

struct RemoteFailureCopy {
  std::string_view message;
  std::string_view user_action;
  std::string command;

  bool operator==(const RemoteFailureCopy&) const = default;
};

// The texts of the class; the command names the alias quoted for the shell.
RemoteFailureCopy copy(RemoteFailureClass failure, std::string_view alias);
// The message alone.
std::string_view message_of(RemoteFailureClass failure);

std::string_view json_name(RemoteFailureClass failure);
support::Json to_json(RemoteFailureClass failure);
support::JsonResult<RemoteFailureClass> read_remote_failure_class(const support::Json& value,
                                                                  const std::string& path);

}  // namespace tarnwick::core
