/*
 * Carries out one act on an iTerm2 session by running an AppleScript program and reading how the
 * run ended. perform_act checks the authority and the target, then picks one of three helpers by
 * the kind of work. The helpers share one way to start the program and one way to word a failure.
 * They differ in their arguments, their time-out and what they accept as success.
 */
#include "src/transports/iterm2/perform_act.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "src/transports/iterm2/act_programs.hpp"
#include "src/transports/iterm2/session_guid.hpp"
#include "src/transports/lane/osascript_argv.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

using ActOutcome = core::InjectionOutcome;

// The run's own reason when it gives one; a blank reason says nothing to a reader.
ActOutcome act_failed(const exec::Bounded& run, std::string_view fallback) {
  // Takes the reason as an optional, so that a missing one and one of white space only both lead
  // to the fallback text.
  std::optional<std::string> reason = run.failure_reason();
  if (!reason || support::trim_white_space(*reason).empty())
    return ActOutcome{ActOutcome::Failed{std::string(fallback)}};
  return ActOutcome{ActOutcome::Failed{std::move(*reason)}};
}

// Each helper asks this before act_failed, since a time-out must not be reported as a failure: the
// program may already have acted on the session.
bool act_timed_out(const exec::Bounded& run) {
  return std::holds_alternative<exec::TimedOut>(run.outcome);
}

// The GUID and the payload travel as arguments beside the program text and are never pasted into
// it, so quotes or line feeds in a payload cannot change the script.
exec::Bounded run_act_program(const LaneEquipment& with, std::string_view program,
                              const std::vector<std::string>& arguments,
                              std::chrono::nanoseconds timeout) {
  return with.runner(with.osascript, lane::osascript_argv(program, arguments), std::nullopt,
                     timeout);
}

ActOutcome paste_payload(const LaneEquipment& with, const std::string& guid,
                         const std::string& payload) {
  // The payload goes as one argument, line feeds and all: the program types it as it is.
  exec::Bounded run = run_act_program(with, paste_program(), {payload, guid}, kPasteTimeout);
  if (run.succeeded()) return ActOutcome{ActOutcome::Performed{}};
  if (act_timed_out(run)) {
    // The time reported is what the run really took, which can differ from kPasteTimeout; the cast
    // drops any part of a millisecond.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(run.elapsed).count();
    return ActOutcome{ActOutcome::Unconfirmed{fmt::format("write text timed out after {}ms", ms)}};
  }
  return act_failed(run, "write text newline no failed");
}

ActOutcome press_enter(const LaneEquipment& with, const std::string& guid) {
  exec::Bounded run = run_act_program(with, enter_program(), {guid}, kEnterTimeout);
  if (run.succeeded()) return ActOutcome{ActOutcome::Performed{}};
  if (act_timed_out(run)) {
    return ActOutcome{ActOutcome::Unconfirmed{
        "send_enter timed out; whether Return reached the session is unknown"}};
  }
  return act_failed(run, "write text newline yes failed");
}

ActOutcome focus_session(const LaneEquipment& with, const std::string& guid) {
  exec::Bounded run = run_act_program(with, focus_program(), {guid}, kFocusTimeout);
  // A clean exit is not enough for a focus, unlike a paste or an Enter: the program must also say
  // that the session became current.
  if (run.succeeded()) {
    const std::string said = support::to_valid_utf8(run.stdout);
    // osascript ends its output with a line feed, so "ok\n" has to be trimmed before it can match.
    if (support::trim_white_space(said) == "ok") return ActOutcome{ActOutcome::Performed{}};
    return ActOutcome{ActOutcome::Unconfirmed{
        "iTerm2 did not read back the session as current in its front window"}};
  }
  if (act_timed_out(run)) {
    return ActOutcome{
        ActOutcome::Unconfirmed{"focus timed out; whether the window was selected is unknown"}};
  }
  return act_failed(run, "window/tab select failed");
}

}  // namespace

TargetedWork clone_work(const core::ActRequest& request) {
  return TargetedWork{request.target, request.work};
}

ActOutcome perform_act(bool authorised, const TargetedWork& act, const LaneEquipment& with) {
  // The authority is checked before the target, so an act that fails on both counts is reported as
  // not granted.
  if (!authorised) {
    return ActOutcome{
        ActOutcome::Failed{"iTerm2 Automation was not granted; no Apple event was sent"}};
  }
  const std::optional<std::string> guid = guid_of(act.target);
  if (!guid) return ActOutcome{ActOutcome::Failed{"the target is not an iTerm2 session GUID"}};
  // The pointer form of get_if gives null for another kind of work, which then falls through to
  // the tests below.
  if (const auto* work = std::get_if<core::PasteWork>(&act.work)) {
    return paste_payload(with, *guid, work->text);
  }
  if (std::holds_alternative<core::EnterWork>(act.work)) return press_enter(with, *guid);
  // Whatever is neither a paste nor an Enter ends up here, so a new kind of work added to the
  // variant would be run as a focus until it gets its own branch.
  return focus_session(with, *guid);
}

}  // namespace tarnwick::transports::iterm2
