#include "src/transports/ssh/remote_paste.hpp"

#include <fmt/format.h>

#include <chrono>

#include "core/model/remote_hosts/remote_host_rules.hpp"
#include "src/transports/ssh/classify.hpp"
#include "src/transports/ssh/control_path.hpp"
#include "src/transports/ssh/paste_captures.hpp"
#include "src/transports/ssh/remote_pane_address.hpp"
#include "src/transports/ssh/remote_tmux_scripts.hpp"
#include "src/transports/ssh/ssh_arguments.hpp"
#include "src/transports/tmux/classify_paste.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/readback.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::ssh {
namespace {

using Outcome = core::InjectionOutcome;
using namespace std::chrono_literals;

constexpr std::string_view kRefused = "the remote tmux refused the paste";
constexpr std::string_view kUndeleted = "the remote tmux could not delete the paste buffer";
constexpr std::string_view kServerGone = "the remote tmux server is no longer running";

Outcome not_attempted(std::string_view why) {
  return Outcome{Outcome::Failed{fmt::format("the remote paste was not attempted: {}", why)}};
}

Outcome could_not_run(core::RemoteFailureClass failure) {
  return Outcome{
      Outcome::Failed{fmt::format("the remote paste could not run ({})", log_name(failure))}};
}

// The guard words of the load, the paste and the deletion, in the script's order.
std::vector<std::string> guard_words_of(const std::string& buffer, const std::string& pane,
                                        std::optional<std::uint32_t> server_pid) {
  std::vector<std::string> words;
  for (const auto& guarded : {
           tmux::guard_words({"load-buffer", "-b", buffer, "-"}, {server_pid, ""}),
           tmux::guard_words({"paste-buffer", "-p", "-b", buffer, "-t", pane}, {server_pid, pane}),
           tmux::guard_words({"delete-buffer", "-b", buffer}, {server_pid, ""}),
       }) {
    words.insert(words.end(), {guarded.condition, guarded.command, guarded.held_back});
  }
  return words;
}

}  // namespace

Outcome paste_remote(std::string_view alias, std::string_view pane_id,
                     std::optional<std::uint32_t> server_pid, std::string_view buffer_name,
                     const std::string& payload, const std::optional<std::string>& cm_dir,
                     SshMasters& masters, const SshInputRunner& run) {
  if (payload.empty()) return not_attempted("the payload is empty");
  if (!is_tmux_pane_id(pane_id)) return not_attempted("the pane id is not a tmux pane id");
  if (!tmux::is_generated_buffer_name(buffer_name)) {
    return not_attempted("the buffer name was not one Tarnwick generates");
  }
  // The captures take the window a local paste is judged by, so that a copy already on
  // the pane cannot scroll out of it while the paste arrives.
  auto tokens = RemoteToken::all(
      {std::string(buffer_name), std::string(pane_id), tmux::readback_window_start(payload)});
  if (!tokens) return not_attempted("a token is not a plain word");
  // Only a valid alias may reach ssh, where it must never be taken for an option.
  if (!core::validate_alias(alias)) return could_not_run(core::RemoteFailureClass::ConfigInvalid);

  auto control_path = control_for(cm_dir, alias);
  exec::Bounded result;
  {
    auto guard = masters.record(alias, control_path);
    if (!guard) return not_attempted("Tarnwick is quitting");
    const auto words = guard_words_of(std::string(buffer_name), std::string(pane_id), server_pid);
    result = run(remote_script_args(control_path, alias, kPasteScript, *tokens, words), payload, 5s,
                 &masters.cancel_flag());
  }

  const std::string refused(kRefused);
  const std::string undeleted(kUndeleted);
  const std::string gone(kServerGone);
  const auto* exited = std::get_if<exec::Exited>(&result.outcome);
  const std::optional<std::int32_t> code = exited ? exited->code : std::nullopt;
  // The script's end: its buffer deleted, or not (`deleted` false) for `reason`.
  auto ended = [](bool deleted, const std::string& reason, bool copy_may_remain) {
    tmux::PasteEnd end;
    if (!deleted) {
      end.deletion = tmux::BufferDeletion::Failed;
      end.deletion_reason = reason;
      end.copy_may_remain = copy_may_remain;
    }
    return end;
  };
  // The script reads the pane back after every paste it made.
  auto pasted = [&](bool deleted, const std::string& reason, bool copy_may_remain) {
    tmux::PasteEnd end = ended(deleted, reason, copy_may_remain);
    end.confirmed = classify_remote_paste(result.stdout, payload);
    end.seen_without_text = true;
    // Only a buffer the script could not delete, from a server still running, holds a copy.
    if (end.confirmed && !deleted && end.copy_may_remain) {
      support::diag(
          fmt::format("the remote paste buffer {} may still hold a copy of a text "
                      "that was pasted and read back: {}",
                      buffer_name, reason));
    }
    return tmux::classify_paste(end);
  };
  auto refused_paste = [&](const std::string& failure, bool deleted, const std::string& reason,
                           bool copy_may_remain, std::optional<core::HeldBack> held = {}) {
    tmux::PasteEnd end = ended(deleted, reason, copy_may_remain);
    end.paste_failure = failure;
    end.paste_held_back = held;
    return tmux::classify_paste(end);
  };
  switch (code.value_or(-1)) {
    case 0:
      return pasted(true, undeleted, true);
    case 3:
      return Outcome{Outcome::Failed{"tmux is not on the remote host's non-interactive PATH"}};
    case 4:
      return Outcome{Outcome::Failed{"the remote tmux could not load the paste buffer"}};
    case 5:
      return refused_paste(refused, true, undeleted, true);
    case 6:
      return pasted(false, undeleted, true);
    case 7:
      return refused_paste(refused, false, undeleted, true);
    case 8: {
      auto held = held_back_in(result.stdout);
      if (!held) return Outcome{Outcome::Failed{"the remote tmux could not load the paste buffer"}};
      return Outcome{Outcome::Failed{
          fmt::format("tmux could not set the paste buffer: {}", tmux::held_back_evidence(*held)),
          held}};
    }
    case 9:
    case 10: {
      auto held = held_back_in(result.stdout);
      return refused_paste(held ? std::string(tmux::held_back_evidence(*held)) : refused,
                           *code == 9, undeleted, true, held);
    }
    // The server is gone, and every buffer of it with it.
    case 11:
      return refused_paste(refused, false, gone, false);
    case 12:
      return pasted(false, gone, false);
    default:
      break;
  }
  auto failure =
      classify(result, Stage::Connection).value_or(core::RemoteFailureClass::Unclassified);
  if (failure == core::RemoteFailureClass::TimedOut ||
      failure == core::RemoteFailureClass::Unclassified) {
    // Cut off before it answered, the script may still have pasted and not yet deleted
    // the buffer: both are said as what may be, in words of the user's.
    return Outcome{Outcome::PartiallyPerformed{
        "started the remote paste",
        failure == core::RemoteFailureClass::TimedOut
            ? "the remote paste did not finish in time, so the text may still arrive in that "
              "pane and the remote tmux buffer may still hold a copy of it"
            : "the remote paste did not finish and ssh did not say why, so the text may be in "
              "that pane and the remote tmux buffer may still hold a copy of it",
        false}};
  }
  return could_not_run(failure);
}

}  // namespace tarnwick::transports::ssh
