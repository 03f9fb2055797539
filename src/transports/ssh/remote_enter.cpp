/*
 * Presses Enter in a tmux pane on an SSH host and reports how sure it can be that the key arrived.
 * send_enter_remote checks the pane id and the alias, takes a record from SshMasters, has the
 * given runner execute the Enter script, then turns the exit code or the connection failure into
 * an InjectionOutcome. Failed stands for runs taken as having sent nothing, PartiallyPerformed for
 * runs whose effect on the prompt cannot be told.
 */
#include "src/transports/ssh/remote_enter.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/remote_pane_address.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "src/transports/tmux/guarded_command.hpp"

namespace tarnwick::transports::ssh {
namespace {

using Outcome = core::InjectionOutcome;
using namespace std::chrono_literals;

constexpr std::string_view kAsked = "asked the remote tmux to press Enter in the pane";

Outcome enter_not_attempted(std::string_view why) {
  return Outcome{Outcome::Failed{fmt::format("the remote Enter was not attempted: {}", why)}};
}

// For a run that may have sent the key: the outcome states what was asked and the evidence, so it
// is not mistaken for a plain failure.
Outcome enter_unknown(std::string evidence) {
  return Outcome{Outcome::PartiallyPerformed{std::string(kAsked), std::move(evidence), false}};
}

Outcome enter_could_not_run(core::RemoteFailureClass failure) {
  return Outcome{
      Outcome::Failed{fmt::format("the remote Enter could not run ({})", log_name(failure))}};
}

}  // namespace

Outcome send_enter_remote(std::string_view alias, std::string_view pane_id,
                          std::optional<std::uint32_t> server_pid,
                          const std::optional<std::string>& cm_dir, SshMasters& masters,
                          const SshInputRunner& run) {
  auto token = RemoteToken::from(pane_id);
  if (!token || !is_tmux_pane_id(pane_id)) {
    return enter_not_attempted("the pane id is not a tmux pane id");
  }
  // Only a valid alias may reach ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias))
    return enter_could_not_run(core::RemoteFailureClass::ConfigInvalid);

  auto control_path = control_for(cm_dir, alias);
  exec::Bounded result;
  {
    // The record is held until run returns, so the whole ssh run lies inside it; an empty one
    // means teardown has begun and ssh is not started.
    auto guard = masters.record(alias, control_path);
    if (!guard) return enter_not_attempted("Tarnwick is quitting");
    const tmux::GuardWords guarded =
        tmux::guard_words({"send-keys", "-t", std::string(pane_id), "Enter"}, {server_pid, ""});
    result = run(remote_script_args(control_path, alias, kEnterScript, {*token},
                                    {guarded.condition, guarded.command, guarded.held_back}),
                 "", 5s, &masters.cancel_flag());
  }

  const auto* exited = std::get_if<exec::Exited>(&result.outcome);
  // 255 is the status ssh uses for its own errors, so it goes to classify below, as does a run
  // without an exit code. Other codes are read as the remote script's.
  if (exited && exited->code && *exited->code != 255) {
    const std::int32_t code = *exited->code;
    if (code == 0) return Outcome{Outcome::Performed{}};
    if (code == 3) {
      return Outcome{Outcome::Failed{"tmux is not on the remote host's non-interactive PATH"}};
    }
    if (code == 4) return Outcome{Outcome::Failed{"the remote tmux refused the Enter"}};
    // Code 6 alone does not tell whether the key was sent. Output naming a held-back reason shows
    // it was not, and the reason travels in the outcome.
    if (code == 6) {
      if (auto held = tmux::held_back_by_guard(result.stdout)) {
        return Outcome{Outcome::Failed{fmt::format("tmux could not press Enter in the pane: {}",
                                                   tmux::held_back_evidence(*held)),
                                       held}};
      }
      return enter_unknown(
          "the remote tmux exited cleanly and reported a problem anyway, so whether the prompt "
          "was submitted is unknown");
    }
    // A shell reports death by signal n as 128 + n, so 137 means signal 9. The key may have gone
    // out before the signal came.
    if (code >= 128) {
      return enter_unknown(fmt::format(
          "the remote Enter was killed by a signal (exit {}), so whether the prompt was "
          "submitted is unknown",
          code));
    }
    return Outcome{Outcome::Failed{"the remote shell could not run the Enter"}};
  }
  auto failure =
      classify(result, Stage::Connection).value_or(core::RemoteFailureClass::Unclassified);
  // These three can occur after the key was already delivered, so they must not be reported as
  // Failed; a result classify cannot place is counted among them.
  if (failure == core::RemoteFailureClass::TimedOut ||
      failure == core::RemoteFailureClass::Unreachable ||
      failure == core::RemoteFailureClass::Unclassified) {
    return enter_unknown(fmt::format(
        "the remote Enter did not report back, so whether the prompt was submitted is unknown "
        "({})",
        log_name(failure)));
  }
  return enter_could_not_run(failure);
}

}  // namespace tarnwick::transports::ssh
