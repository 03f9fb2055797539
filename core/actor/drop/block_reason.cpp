/*
 * Turns the reason a Drop was stopped into text for the user: what happened, what to do about it,
 * and whether the text had already reached the pane. The named constructors pack their arguments
 * into one small set of shared fields, and the kind alone tells how to read those fields back. The
 * message depends only on the reason, while the remedy and the action also depend on the
 * validation point, because after the paste the advice must not lead to the text being entered
 * twice. Message and remedy both start from the kind and pass the sub-value on to the lookup
 * functions below.
 */
#include "core/actor/drop/block_reason.hpp"

namespace tarnwick::core {

namespace {

// The two leads an action can open with. Which one applies follows from the validation point
// alone, never from the kind of reason.
constexpr std::string_view kNothingSent = "Nothing was sent.";
constexpr std::string_view kTextInPane =
    "The text is in that pane and Tarnwick did not press Enter.";
// The remedy at the third point of every reason without wording of its own there.
constexpr std::string_view kCheckBeforeEnter =
    "Check the pane before pressing Enter yourself, or clear the line to discard it.";
constexpr std::string_view kFreshLook =
    "Try again — Tarnwick will take a fresh look at the target.";
constexpr std::string_view kPickAgain = "Pick the target again from the refreshed list.";
// Shared by a failed or undecided Program check and by the pane state in which another program is
// in front, so a change of wording shows up in both.
constexpr std::string_view kBringBack =
    "Bring the program you meant back to the front of that pane, or pick a different target.";
// Serves both the Readiness check and the NotReading pane state. Neither says which mode is in the
// way, so the text names both possibilities.
constexpr std::string_view kLeaveCopyMode =
    "Leave copy mode or close the full-screen program in that pane, then try again.";
// Typing has one remedy before the paste and another after it. The first still offers attaching
// without Enter, which makes no sense once the text is in the pane.
constexpr std::string_view kTypingRemedy =
    "You can attach the text without pressing Enter, or confirm the send yourself.";
constexpr std::string_view kTypingRemedyAfterPaste =
    "Press Enter yourself if you still want it sent, or clear the line to discard it.";
constexpr std::string_view kPasteAsBlockRemedy =
    "Shorten the text to a single line, or bring up a program in that pane that accepts pasted "
    "text as a block.";
// Given at every validation point for staging problems, except for an old tmux, which has a remedy
// of its own.
constexpr std::string_view kStagingRemedy =
    "Choose the target again, or copy the path and paste it yourself.";

// The remote staging problems after the seventeen failure classes.
constexpr std::uint8_t kStagingProblemBase = 17;

// Gives the remedy for a check before the paste; failed and undecided checks share it, since the
// user does the same thing in both cases. Session and Identity both end in picking again, because
// in either case the chosen target can't be relied on.
std::string_view check_remedy(Check check) {
  switch (check) {
    case Check::Session:
    case Check::Identity:
      return kPickAgain;
    case Check::Program:
      return kBringBack;
    case Check::Readiness:
      return kLeaveCopyMode;
    case Check::Typing:
      return kTypingRemedy;
    case Check::PasteAsBlock:
      return kPasteAsBlockRemedy;
  }
  // Reached only if the value matches no enumerator. The switch has no default on purpose of
  // coverage: compilers can then warn when a new check is added without a text.
  return kPickAgain;
}

// Wording for a check that was decided and failed, so each sentence states a fact. Keep it in step
// with unverified_message, which covers the same six checks when the answer is not known.
std::string_view mismatch_message(Check check) {
  switch (check) {
    case Check::Session:
      return "The terminal session you picked is not there any more.";
    case Check::Program:
      return "The program you picked is no longer the one running in that pane.";
    case Check::Identity:
      return "Two details of the target disagree, so Tarnwick cannot tell which session it would "
             "be sending to.";
    case Check::Readiness:
      return "That pane is not in a state where it would read what Tarnwick types.";
    case Check::Typing:
      return "You appear to be typing in that pane right now.";
    case Check::PasteAsBlock:
      return "The program in that pane would run the first line of this text on its own, because "
             "it does not accept pasted text as a block.";
  }
  return "";
}

// Wording for a check that could not be decided. The sentences speak of what Tarnwick could not
// confirm and must not claim that the target is gone or wrong.
std::string_view unverified_message(Check check) {
  switch (check) {
    case Check::Session:
      return "Tarnwick could not confirm that the terminal session you picked is still there.";
    case Check::Program:
      return "Tarnwick could not confirm which program is running in that pane.";
    case Check::Identity:
      return "Tarnwick could not check the identifying details of the target.";
    case Check::Readiness:
      return "Tarnwick could not check whether that pane would read what it types.";
    case Check::Typing:
      return "Tarnwick cannot tell whether you are typing in that pane — this terminal offers no "
             "way to ask.";
    case Check::PasteAsBlock:
      return "Tarnwick could not confirm that the program in that pane accepts pasted text as a "
             "block, and this text has more than one line.";
  }
  return "";
}

// Says what went wrong with Ghostty. The ApiUnsupported text already contains advice, because a
// user could otherwise mistake a missing API for a missing permission.
std::string_view ghostty_message(GhosttyNativeFailure failure) {
  switch (failure) {
    case GhosttyNativeFailure::TargetGone:
      return "Ghostty is not running or the selected terminal is gone.";
    case GhosttyNativeFailure::AutomationDenied:
      return "Ghostty Automation use is not authorized.";
    case GhosttyNativeFailure::ApiUnsupported:
      return "This Ghostty build does not expose the native API Tarnwick requires. Use a "
             "compatible Ghostty build or update Tarnwick; changing permissions will not add "
             "missing API support.";
    case GhosttyNativeFailure::ObservationIncomplete:
      return "Ghostty's native observation did not complete.";
  }
  return "";
}

// Advice for the points before the paste; BlockReason::remedy does not get here at the third
// point. Each text leaves copying the path as a way out, so the user is not stuck when Ghostty
// can't be driven.
std::string_view ghostty_remedy(GhosttyNativeFailure failure) {
  switch (failure) {
    case GhosttyNativeFailure::TargetGone:
      return "Choose a current target, or copy the path and paste it yourself.";
    case GhosttyNativeFailure::AutomationDenied:
      return "Allow Automation access to Ghostty, or copy the path and paste it yourself.";
    case GhosttyNativeFailure::ApiUnsupported:
      return "Use the matching tmux row if available, or copy the path and paste it yourself. For "
             "direct delivery, use a Ghostty version with a compatible native API.";
    case GhosttyNativeFailure::ObservationIncomplete:
      return "Try a fresh observation, or copy the path and paste it yourself.";
  }
  return "";
}

// Describes the exact pane state where it is known. NotReading is the general case and uses the
// same sentence as a failed Readiness check.
std::string_view pane_state_message(PaneStateProblem problem) {
  switch (problem) {
    case PaneStateProblem::InputOff:
      return "That pane has been told to ignore input, so nothing typed into it would arrive.";
    case PaneStateProblem::CopyMode:
      return "That pane is in copy mode, so keystrokes would go to the mode instead of the "
             "program.";
    case PaneStateProblem::NoClientAttached:
      return "No terminal is attached to that session, so you would not see what landed.";
    case PaneStateProblem::OtherProgramInFront:
      return "The program in front in that pane is not the one you picked.";
    case PaneStateProblem::Stopped:
      return "The program in that pane is stopped, so it would not read what Tarnwick types.";
    case PaneStateProblem::NotReading:
      return "That pane is not in a state where it would read what Tarnwick types.";
  }
  return "";
}

// Pairs with pane_state_message: a new problem needs an entry in both, or the user gets an empty
// text for one half. Each remedy undoes the state that its message describes.
std::string_view pane_state_remedy(PaneStateProblem problem) {
  switch (problem) {
    case PaneStateProblem::InputOff:
      return "Turn input back on for that pane, then try again.";
    case PaneStateProblem::CopyMode:
      return "Leave copy mode in that pane, then try again.";
    case PaneStateProblem::NoClientAttached:
      return "Attach a terminal to that session, then try again — or pick a target you can see.";
    case PaneStateProblem::OtherProgramInFront:
      return kBringBack;
    case PaneStateProblem::Stopped:
      return "Resume the program in that pane, then try again.";
    case PaneStateProblem::NotReading:
      return kLeaveCopyMode;
  }
  return "";
}

}  // namespace

// Builds a string that owns its characters, so the result does not depend on the lifetime of the
// two views. The lead must come first, since it tells the user whether anything is in the pane
// before they act on the remedy.
std::string BlockAction::display() const {
  std::string text(lead);
  text += ' ';
  text += remedy;
  return text;
}

// Stores the enumerator's number in sub_, the byte shared by all kinds with a sub-value. The
// matching accessor only casts it back and does not check the kind, so callers must look at kind()
// before using it.
BlockReason BlockReason::ghostty_native(GhosttyNativeFailure failure) {
  BlockReason reason(Kind::GhosttyNative);
  reason.sub_ = static_cast<std::uint8_t>(failure);
  return reason;
}

// Records the two numbers without comparing them; deciding that the look was too old is up to the
// caller. With 151 and 150, first() gives 151 and second() gives 150. The message shows neither,
// but equality compares both, so reasons with different ages are not equal.
BlockReason BlockReason::observation_too_old(std::uint32_t age_ms, std::uint32_t limit_ms) {
  BlockReason reason(Kind::ObservationTooOld);
  reason.first_ = age_ms;
  reason.second_ = limit_ms;
  return reason;
}

// Uses the same two fields as observation_too_old, and the same remedy before the paste. The
// separate kind lets the message blame the slow SSH host instead of an old look.
BlockReason BlockReason::remote_check_too_slow(std::uint32_t gap_ms, std::uint32_t limit_ms) {
  BlockReason reason(Kind::RemoteCheckTooSlow);
  reason.first_ = gap_ms;
  reason.second_ = limit_ms;
  return reason;
}

// There is no limit to record here, so second() stays 0. That zero means no value was given, not a
// limit of zero milliseconds.
BlockReason BlockReason::observation_age_unknown(std::uint32_t skew_ms) {
  BlockReason reason(Kind::ObservationAgeUnknown);
  reason.first_ = skew_ms;
  return reason;
}

// Differs from unverified only in the kind. Both put the check in sub_, so check() can serve
// either one.
BlockReason BlockReason::mismatch(Check check) {
  BlockReason reason(Kind::Mismatch);
  reason.sub_ = static_cast<std::uint8_t>(check);
  return reason;
}

BlockReason BlockReason::unverified(Check check) {
  BlockReason reason(Kind::Unverified);
  reason.sub_ = static_cast<std::uint8_t>(check);
  return reason;
}

// The only kind whose two numbers are not times. The order matters to readers of first() and
// second(): the generation the user chose goes first, the one now seen goes second.
BlockReason BlockReason::pane_reassigned(std::uint64_t chosen, std::uint64_t observed) {
  BlockReason reason(Kind::PaneReassigned);
  reason.first_ = chosen;
  reason.second_ = observed;
  return reason;
}

BlockReason BlockReason::pane_state(PaneStateProblem problem) {
  BlockReason reason(Kind::PaneState);
  reason.sub_ = static_cast<std::uint8_t>(problem);
  return reason;
}

// A kind without details leaves the other fields at zero, so two such reasons of the same kind
// compare equal.
BlockReason BlockReason::unrecognised_program() { return BlockReason(Kind::UnrecognisedProgram); }
BlockReason BlockReason::terminal_unreachable() { return BlockReason(Kind::TerminalUnreachable); }
BlockReason BlockReason::check_timed_out(std::uint32_t elapsed_ms) {
  BlockReason reason(Kind::CheckTimedOut);
  reason.first_ = elapsed_ms;
  return reason;
}
BlockReason BlockReason::attach_and_send_off() { return BlockReason(Kind::AttachAndSendOff); }
BlockReason BlockReason::agent_awaiting_answer() { return BlockReason(Kind::AgentAwaitingAnswer); }
// Leaves the position at 0. Positions count from 1, so 0 can't be confused with a real item. The
// message is the one for an image that is gone, since sub_ is 0 too.
BlockReason BlockReason::image_unavailable() { return BlockReason(Kind::ImageUnavailable); }
BlockReason BlockReason::program_exited() { return BlockReason(Kind::ProgramExited); }
BlockReason BlockReason::server_replaced() { return BlockReason(Kind::ServerReplaced); }

// Keeps the flag in sub_ as 1 or 0, which image_unanswered() reads to choose both message and
// remedy. For example, position 2 with unanswered set gives first() 2 and the text about a disk or
// share that did not answer.
BlockReason BlockReason::image_unavailable(std::uint32_t position, bool unanswered) {
  BlockReason reason(Kind::ImageUnavailable);
  reason.first_ = position;
  reason.sub_ = unanswered ? 1 : 0;
  return reason;
}

BlockReason BlockReason::prompt_shape(PromptShapeProblem problem) {
  BlockReason reason(Kind::PromptShape);
  reason.sub_ = static_cast<std::uint8_t>(problem);
  return reason;
}

// Spreads the three parts over three separate bytes so that withheld() can rebuild the same value.
BlockReason BlockReason::capability_withheld(const WithheldCapability& withheld) {
  BlockReason reason(Kind::CapabilityWithheld);
  // Zero marks the absence of a blocker. The encoding therefore relies on real blockers having
  // nonzero numbers, because withheld() reads a zero as none.
  reason.sub_ = withheld.blocker ? static_cast<std::uint8_t>(*withheld.blocker) : 0;
  reason.detail_ = withheld.detail;
  reason.slot_ = static_cast<std::uint8_t>(withheld.slot);
  return reason;
}

// Fits two enums into one byte. Failure classes keep their own numbers, which must stay below
// kStagingProblemBase, and the Drop's own problems follow from there. If a class is added, the
// base must grow with it, or that class would be read back as one of the other problems.
BlockReason BlockReason::remote_staging(RemoteStagingProblem problem) {
  BlockReason reason(Kind::RemoteStaging);
  // Kind::Class is 0 and takes the first branch, so the other kinds start at 1 and the subtraction
  // closes the gap: TimedOut becomes 17 + 1 - 1 = 17 and TmuxTooOld 17 + 4 - 1 = 20. The sum is
  // computed as int, hence the outer cast back to a byte.
  reason.sub_ = problem.kind == RemoteStagingProblem::Kind::Class
                    ? static_cast<std::uint8_t>(problem.failure_class)
                    : static_cast<std::uint8_t>(kStagingProblemBase +
                                                static_cast<std::uint8_t>(problem.kind) - 1);
  return reason;
}

// Reverses the packing in remote_staging, so the two must change together. A code of 18 gives 18 -
// 17 + 1 = 2, which is Busy. A failure class passed along with such a problem is not stored, and
// Unclassified is returned in its place.
RemoteStagingProblem BlockReason::remote_staging_problem() const {
  if (sub_ < kStagingProblemBase) {
    return {RemoteStagingProblem::Kind::Class, static_cast<RemoteHealthFailureClass>(sub_)};
  }
  return {static_cast<RemoteStagingProblem::Kind>(sub_ - kStagingProblemBase + 1),
          RemoteHealthFailureClass::Unclassified};
}

// Meaningful only for a CapabilityWithheld reason, because other kinds use sub_ for their own
// values.
WithheldCapability BlockReason::withheld() const {
  WithheldCapability withheld;
  withheld.slot = static_cast<CapabilitySlot>(slot_);
  // The blocker stays empty when sub_ is 0, and message() and remedy() take that as a terminal
  // Tarnwick does not support.
  if (sub_ != 0) withheld.blocker = static_cast<CapabilityBlocker>(sub_);
  withheld.detail = detail_;
  return withheld;
}

// Picks the sentence from the kind and, where there is one, the sub-value. It takes no validation
// point, so the explanation stays the same before and after the paste. The stored times,
// generations and positions are not put into the text.
std::string_view BlockReason::message() const {
  switch (kind_) {
    case Kind::GhosttyNative:
      return ghostty_message(ghostty_failure());
    case Kind::ObservationTooOld:
      return "Tarnwick's last look at the target was too old to act on.";
    case Kind::RemoteCheckTooSlow:
      return "The SSH host took too long to answer Tarnwick's check on the pane.";
    case Kind::ObservationAgeUnknown:
      return "Tarnwick could not tell how old its last look at the target was.";
    case Kind::Mismatch:
      return mismatch_message(check());
    case Kind::Unverified:
      return unverified_message(check());
    case Kind::PaneReassigned:
      return "That pane id now belongs to a different terminal session than the one you picked.";
    case Kind::PaneState:
      return pane_state_message(pane_state_problem());
    case Kind::UnrecognisedProgram:
      return "Tarnwick cannot tell whether that pane would run the first line of this text, "
             "because it does not recognise the program running there.";
    case Kind::TerminalUnreachable:
      return "Tarnwick could not reach the terminal to check on the target.";
    case Kind::CheckTimedOut:
      return "The terminal did not answer Tarnwick's check in time.";
    case Kind::PromptShape:
      return prompt_shape_problem() == PromptShapeProblem::MultiLine
                 ? "Tarnwick did not paste your prompt because it spans more than one line and "
                   "this pane would run the first line the moment it arrived."
                 : "Tarnwick did not paste your prompt because it contains a carriage return, an "
                   "invisible character that a terminal reads as the Return key.";
    case Kind::AttachAndSendOff:
      return "Attach & Send is turned off, so Tarnwick will not press Enter for you.";
    case Kind::AgentAwaitingAnswer:
      return "That agent is waiting for an answer, so an Enter would reply to its prompt instead "
             "of submitting yours.";
    case Kind::ImageUnavailable:
      return image_unanswered()
                 ? "One of this Drop's images did not answer in time: its disk or network "
                   "share may have stopped answering."
                 : "One of this Drop's images is no longer available where it was stored.";
    case Kind::ProgramExited:
      return "The program in that pane has exited, so nothing typed there would reach it.";
    case Kind::ServerReplaced:
      return "The tmux server of the session you picked was restarted or replaced since it was "
             "listed, so that pane may not be the one you picked.";
    // With a blocker the wording comes from the capability model, so it is not repeated here.
    case Kind::CapabilityWithheld: {
      auto blocker = withheld().blocker;
      return blocker ? sentence(*blocker)
                     : "Tarnwick does not support this terminal yet, so it cannot say what it "
                       "can do here.";
    }
    case Kind::RemoteStaging: {
      auto problem = remote_staging_problem();
      // The failure class is looked at only for Kind::Class; the Drop's own problems have fixed
      // sentences.
      switch (problem.kind) {
        case RemoteStagingProblem::Kind::Class:
          return sentence(problem.failure_class);
        case RemoteStagingProblem::Kind::TimedOut:
          return "Uploading the screenshots to the SSH host did not finish in time.";
        case RemoteStagingProblem::Kind::Busy:
          return "Another upload to this SSH host was still running.";
        case RemoteStagingProblem::Kind::CouldNotStart:
          return "Tarnwick could not start uploading the screenshots to this SSH host.";
        case RemoteStagingProblem::Kind::TmuxTooOld:
          return "This SSH host runs tmux older than 3.7, so a multi-line prompt needs an "
                 "uploaded request file, and it was not uploaded.";
      }
      return "";
    }
  }
  return "";
}

// Works in two passes. The first handles kinds that have wording of their own for the third point,
// or the same wording at every point. What is left gets the general text after the paste, or a
// remedy by kind before it. A kind that needs special advice after the paste must be placed in the
// first switch.
std::string_view BlockReason::remedy(PointIndex point) const {
  const bool after_paste = point == 2;
  switch (kind_) {
    case Kind::PromptShape:
      return prompt_shape_problem() == PromptShapeProblem::MultiLine
                 ? "Paste into a pane whose program accepts bracketed paste, or edit the template "
                   "so the prompt is a single line."
                 : "Text copied from another application often carries one. Retype the note, or "
                   "paste it through a plain-text editor first, then drop again.";
    case Kind::RemoteStaging:
      return remote_staging_problem().kind == RemoteStagingProblem::Kind::TmuxTooOld
                 ? "Choose the target again, or update tmux on that host to 3.7 or newer."
                 : kStagingRemedy;
    case Kind::AttachAndSendOff:
      return after_paste ? "Your text is already in the pane. Press Enter yourself only after "
                           "checking it."
                         : "Turn Attach & Send on, or use Attach only.";
    case Kind::AgentAwaitingAnswer:
      return after_paste ? "Answer the prompt in that pane yourself. Your text is already there, "
                           "waiting below it."
                         : "Answer the prompt in that pane, then try again — or use Attach only, "
                           "which does not press Enter.";
    case Kind::Mismatch:
    case Kind::Unverified:
      // Of the six checks only Typing returns here. The others leave the switch and are sorted out
      // below, so a Session check gives kCheckBeforeEnter at point 2 and kPickAgain at points 0
      // and 1.
      if (check() == Check::Typing) return after_paste ? kTypingRemedyAfterPaste : kTypingRemedy;
      break;
    case Kind::ProgramExited:
      // After the paste a Retarget is refused (it would type the text a second time), so
      // only the pane itself is offered.
      return after_paste ? "Restart the program in that pane, then copy the path and paste it "
                           "there yourself."
                         : "Pick another target, or restart the program in that pane and try "
                           "again.";
    default:
      break;
  }
  // Must stand between the two switches. The remedies below suggest trying or picking again, which
  // after the paste could put the text in a pane a second time.
  if (after_paste) return kCheckBeforeEnter;
  switch (kind_) {
    case Kind::GhosttyNative:
      return ghostty_remedy(ghostty_failure());
    case Kind::ObservationTooOld:
    case Kind::RemoteCheckTooSlow:
    case Kind::ObservationAgeUnknown:
    case Kind::CheckTimedOut:
      return kFreshLook;
    case Kind::Mismatch:
    case Kind::Unverified:
      return check_remedy(check());
    case Kind::PaneReassigned:
    case Kind::ServerReplaced:
      return kPickAgain;
    case Kind::PaneState:
      return pane_state_remedy(pane_state_problem());
    case Kind::UnrecognisedProgram:
      return "Send this as a single line, or start a coding agent Tarnwick recognises in that "
             "pane, then try again.";
    case Kind::TerminalUnreachable:
      return "Try again in a moment.";
    case Kind::ImageUnavailable:
      return image_unanswered()
                 ? "Choose the target again once that disk or network share answers, or remove "
                   "the image marked unavailable from the Drop."
                 : "Remove the image marked unavailable from the Drop, or capture it again, then "
                   "choose the target again.";
    case Kind::CapabilityWithheld: {
      auto blocker = withheld().blocker;
      // The qualifier is needed: inside the class a plain remedy would find the member function,
      // which takes a point, and not the free function for blockers.
      return blocker ? core::remedy(*blocker)
                     : "Use a terminal Tarnwick supports, or copy the path and paste it yourself.";
    }
    default:
      return "";
  }
}

// Takes lead and remedy from the same point so they can't contradict each other. Points 0 and 1
// give the same result, as only 2 counts as after the paste.
BlockAction BlockReason::action(PointIndex point) const {
  return {point == 2 ? kTextInPane : kNothingSent, remedy(point)};
}

}  // namespace tarnwick::core
