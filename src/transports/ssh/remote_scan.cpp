/*
 * Scans one host in a fixed order: the alias is checked, its ssh configuration resolved, a host
 * identity derived from that, the connection master checked with it, and only then is the script
 * run. The exit code picks the outcome, and the output is turned into pane facts only on exit 0.
 * The verification is recorded last, so a run that failed to connect records nothing.
 */
#include "src/transports/ssh/remote_scan.hpp"

#include <chrono>

#include "core/model/overloaded.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/host_identity.hpp"
#include "src/transports/ssh/master_verification.hpp"
#include "src/transports/ssh/remote_facts.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/ssh/resolved_config.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/pane_listing.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;
using core::RemoteFailureClass;
using core::RemoteScanOutcome;

const std::string& scan_script() {
  // The two \035 lines cut the output into pane rows, guard answer and process table. Neither
  // display-message nor ps can fail the scan, because the script ends with exit 0; their sections
  // then merely come out empty.
  static const std::string script =
      "command -v tmux >/dev/null 2>&1 || exit 3; " + std::string(kLineFeedVariable) +
      "tmux -u list-panes -a -F \"" + format_in_script(tmux::kPaneRow) +
      "\" 2>/dev/null || exit 4; printf \"\\035\\n\"; "
      "tmux -u display-message -p \"$1\" 2>/dev/null; printf \"\\035\\n\"; "
      "ps -A -ww -o pid=,ppid=,pgid=,stat=,tty=,command= 2>/dev/null; exit 0";
  return script;
}

core::RemoteScanOutcome scan(std::string_view alias, const std::optional<std::string>& cm_dir,
                             SshMasters& masters, const SshRunner& run) {
  // Hosts read back from the settings are taken as stored; only a valid alias may reach
  // ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias)) return {RemoteFailureClass::ConfigInvalid};

  std::optional<std::string> control_path = control_for(cm_dir, alias);
  const std::atomic<bool>* cancel = &masters.cancel_flag();
  auto config = resolve_config(run, control_path, alias, identity_config_keys(), cancel);
  if (!config) return {config.error()};
  auto inputs = identity_inputs_from(*config);
  if (!inputs) return {RemoteFailureClass::ConfigInvalid};

  std::optional<std::string> identity = host_identity(*inputs, run, cancel);
  bool verifying = verify_master(alias, control_path, identity, masters, run);

  std::optional<exec::Bounded> listed;
  {
    // The inner scope releases the guard as soon as the run ends, before the output is read.
    // Without a guard the script is not run at all.
    auto guard = masters.record(alias, control_path);
    if (!guard) return {RemoteFailureClass::Unclassified};
    listed = run(
        std::string(kSshProgram),
        remote_script_args(control_path, alias, scan_script(), {}, {tmux::guard_check().format}),
        10s, cancel);
  }

  const auto* exited = std::get_if<exec::Exited>(&listed->outcome);
  // A run that timed out has no exit code, so it equals none of 0, 3 and 4 and goes to classify.
  std::optional<std::int32_t> code = exited ? exited->code : std::nullopt;
  RemoteScanOutcome outcome;
  if (code == 0) {
    outcome = {remote_facts(listed->stdout, alias, identity)};
  } else if (code == 3) {
    outcome = {RemoteScanOutcome::TmuxMissing{}};
  } else if (code == 4) {
    outcome = {RemoteScanOutcome::PaneListUnreadable{}};
  } else {
    auto failure = classify(*listed, Stage::Connection);
    return {failure.value_or(RemoteFailureClass::Unclassified)};
  }
  // Codes 3 and 4 get here too, since the script did answer over this connection; other failures
  // have already returned.
  record_verification(alias, verifying, identity, masters);
  return outcome;
}

std::string scan_log_line(std::string_view alias, const core::RemoteScanOutcome& outcome) {
  std::string_view word = std::visit(
      core::Overloaded{
          [](const RemoteScanOutcome::Panes& panes) {
            // A single unreadable row changes the word, even if other rows were read.
            return std::string_view(panes.unreadable.count == 0 ? "scanned"
                                                                : "scannedWithUnreadableRows");
          },
          [](const RemoteScanOutcome::TmuxMissing&) { return std::string_view("noTmux"); },
          [](const RemoteScanOutcome::PaneListUnreadable&) {
            return std::string_view("paneListUnreadable");
          },
          [](RemoteFailureClass failure) { return log_name(failure); },
      },
      outcome.value);
  return "scan " + std::string(alias) + ": " + std::string(word);
}

}  // namespace tarnwick::transports::ssh
