/*
 * Checks a host in two runs: one resolves the configuration, the next connects and runs "true".
 * Each step returns early with its failure class, so a later run happens only if the earlier steps
 * passed. Both runs use the same control path and the cancel flag of the masters object, which
 * must therefore outlive the call. check_log_line turns the outcome into text for the log.
 */
#include "src/transports/ssh/host_check.hpp"

#include <chrono>

#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/resolved_config.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;
using core::RemoteCheckOutcome;
using core::RemoteFailureClass;

core::RemoteCheckOutcome check(std::string_view alias, const std::optional<std::string>& cm_dir,
                               SshMasters& masters, const SshRunner& run) {
  // Hosts read back from the settings are taken as stored; only a valid alias may reach
  // ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias)) return {RemoteFailureClass::ConfigInvalid};

  std::optional<std::string> control_path = control_for(cm_dir, alias);
  const std::atomic<bool>* cancel = &masters.cancel_flag();
  auto config = resolve_config(run, control_path, alias, {"hostname", "user", "port"}, cancel);
  if (!config) return {config.error()};
  auto hostname = config->find("hostname");
  auto user = config->find("user");
  auto port = config->find("port");
  // The outcome reports all three values, so a configuration without one of them fails before any
  // connection is tried.
  if (hostname == config->end() || user == config->end() || port == config->end()) {
    return {RemoteFailureClass::ConfigInvalid};
  }

  std::optional<exec::Bounded> connected;
  {
    // The guard is held while ssh runs and released at the end of this block, before the result is
    // classified. No guard is given once the masters are torn down, and then no connecting run
    // starts.
    auto guard = masters.record(alias, control_path);
    if (!guard) return {RemoteFailureClass::Unclassified};
    auto args = contract_args(control_path);
    // Ends ssh's option parsing, so the alias can only be read as a host.
    args.emplace_back("--");
    args.emplace_back(alias);
    args.emplace_back("true");
    connected = run(std::string(kSshProgram), args, 10s, cancel);
  }
  if (auto failure = classify(*connected, Stage::Connection)) return {*failure};
  return {RemoteCheckOutcome::Connected{
      hostname->second, user->second, port->second,
      control_path ? core::Multiplex::Shared : core::Multiplex::Unavailable}};
}

std::string check_log_line(std::string_view alias, const core::RemoteCheckOutcome& outcome) {
  std::string line = "check " + std::string(alias) + ": ";
  if (const auto* failure = std::get_if<RemoteFailureClass>(&outcome.value)) {
    line.append(log_name(*failure));
  } else {
    line.append("connected");
  }
  return line;
}

}  // namespace tarnwick::transports::ssh
