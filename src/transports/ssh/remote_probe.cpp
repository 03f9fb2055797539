/*
 * Turns one probe request into one ssh run of the probe script and hands its output to
 * read_probe_output. The pane id and alias are checked first, then the run is recorded with the
 * masters; a refusal or a run without usable output ends in absent_probe.
 */
#include "src/transports/ssh/remote_probe.hpp"

#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/remote_pane_address.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"

namespace tarnwick::transports::ssh {
RemoteProbeResult probe_remote_pane(const RemoteProbeInput& input,
                                    const std::optional<std::string>& cm_dir, SshMasters& masters,
                                    const SshInputRunner& run, const support::ClockPort& clock) {
  auto refused = [&] {
    return absent_probe(input.pane_id, input.expected_command, clock.monotonic_now());
  };
  auto token = RemoteToken::from(input.pane_id);
  if (!token || !is_tmux_pane_id(input.pane_id)) return refused();
  // Only a valid alias may reach ssh, where it must never be taken for an option.
  if (!core::validate_alias(input.alias)) return refused();

  auto control_path = control_for(cm_dir, input.alias);
  exec::Bounded result;
  {
    // The guard must live until run returns, so the run stays recorded for its whole length; it is
    // released before the output is read.
    auto guard = masters.record(input.alias, control_path);
    if (!guard) return refused();
    result = run(remote_script_args(control_path, input.alias, probe_script(), {*token}), "",
                 input.timeout, &masters.cancel_flag());
  }
  const support::MonotonicInstant observed_at = clock.monotonic_now();

  const auto* exited = std::get_if<exec::Exited>(&result.outcome);
  // Exit 5 means the pane was read but its processes were not, so the output is still used, with
  // false passed below.
  if (!exited || !exited->code || (*exited->code != 0 && *exited->code != 5) ||
      result.stdout.empty()) {
    return absent_probe(input.pane_id, input.expected_command, observed_at);
  }
  const ProbeExpectation expected{input.pane_id, input.expected_command, input.server_instance,
                                  input.bracket_capable};
  return read_probe_output(result.stdout, *exited->code == 0, expected, observed_at);
}

}  // namespace tarnwick::transports::ssh
