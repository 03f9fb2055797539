/*
 * Checks the texts a user sees for a stopped Drop at the three validation points, and that the
 * details packed into a reason can be read back unchanged. Most expected texts are written out in
 * full, so a change of wording has to be made here as well. The tests share no state; each builds
 * its reasons through the public named constructors and looks only at what the accessors return.
 */
#include "core/actor/drop/block_reason.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::core {
namespace {

// Repeats the general remedy after the paste, because the original constant is local to its source
// file and can't be used here.
constexpr std::string_view kR3 =
    "Check the pane before pressing Enter yourself, or clear the line to discard it.";

TEST(BlockReason, TextsByPoint) {
  // One row per reason. A reason has no default constructor, so each row must start with one made
  // by a named constructor.
  struct Case {
    BlockReason reason;
    std::string_view message;
    std::string_view remedy;        // points 1 and 2
    std::string_view remedy_after;  // point 3
  };
  // The rows cover each way a remedy can be chosen: general wording after the paste, wording of
  // its own for that point, and the same wording at every point. Where a text comes from the
  // capability or host failure model, the row calls that model's function, so it checks that the
  // text is passed on and not how it reads. The age of 151 against a limit of 150 does not appear
  // in the expected message.
  const std::vector<Case> cases = {
      {BlockReason::observation_too_old(151, 150),
       "Tarnwick's last look at the target was too old to act on.",
       "Try again — Tarnwick will take a fresh look at the target.", kR3},
      {BlockReason::mismatch(Check::Typing), "You appear to be typing in that pane right now.",
       "You can attach the text without pressing Enter, or confirm the send yourself.",
       "Press Enter yourself if you still want it sent, or clear the line to discard it."},
      {BlockReason::unverified(Check::Typing),
       "Tarnwick cannot tell whether you are typing in that pane — this terminal offers no way to "
       "ask.",
       "You can attach the text without pressing Enter, or confirm the send yourself.",
       "Press Enter yourself if you still want it sent, or clear the line to discard it."},
      {BlockReason::unverified(Check::Session),
       "Tarnwick could not confirm that the terminal session you picked is still there.",
       "Pick the target again from the refreshed list.", kR3},
      {BlockReason::pane_state(PaneStateProblem::NoClientAttached),
       "No terminal is attached to that session, so you would not see what landed.",
       "Attach a terminal to that session, then try again — or pick a target you can see.", kR3},
      {BlockReason::prompt_shape(PromptShapeProblem::CarriageReturn),
       "Tarnwick did not paste your prompt because it contains a carriage return, an invisible "
       "character that a terminal reads as the Return key.",
       "Text copied from another application often carries one. Retype the note, or paste it "
       "through a plain-text editor first, then drop again.",
       "Text copied from another application often carries one. Retype the note, or paste it "
       "through a plain-text editor first, then drop again."},
      {BlockReason::attach_and_send_off(),
       "Attach & Send is turned off, so Tarnwick will not press Enter for you.",
       "Turn Attach & Send on, or use Attach only.",
       "Your text is already in the pane. Press Enter yourself only after checking it."},
      {BlockReason::agent_awaiting_answer(),
       "That agent is waiting for an answer, so an Enter would reply to its prompt instead of "
       "submitting yours.",
       "Answer the prompt in that pane, then try again — or use Attach only, which does not press "
       "Enter.",
       "Answer the prompt in that pane yourself. Your text is already there, waiting below it."},
      {BlockReason::capability_withheld({CapabilitySlot::Identify, std::nullopt, 0}),
       "Tarnwick does not support this terminal yet, so it cannot say what it can do here.",
       "Use a terminal Tarnwick supports, or copy the path and paste it yourself.", kR3},
      {BlockReason::capability_withheld(
           {CapabilitySlot::ReadBack, CapabilityBlocker::NoReadBack, 3}),
       sentence(CapabilityBlocker::NoReadBack), remedy(CapabilityBlocker::NoReadBack), kR3},
      {BlockReason::ghostty_native(GhosttyNativeFailure::AutomationDenied),
       "Ghostty Automation use is not authorized.",
       "Allow Automation access to Ghostty, or copy the path and paste it yourself.", kR3},
      {BlockReason::remote_staging(
           {RemoteStagingProblem::Kind::Class, RemoteHealthFailureClass::ProtocolMismatch}),
       sentence(RemoteHealthFailureClass::ProtocolMismatch),
       "Choose the target again, or copy the path and paste it yourself.",
       "Choose the target again, or copy the path and paste it yourself."},
      {BlockReason::remote_staging(
           {RemoteStagingProblem::Kind::Busy, RemoteHealthFailureClass::Unclassified}),
       "Another upload to this SSH host was still running.",
       "Choose the target again, or copy the path and paste it yourself.",
       "Choose the target again, or copy the path and paste it yourself."},
      {BlockReason::remote_staging(
           {RemoteStagingProblem::Kind::TmuxTooOld, RemoteHealthFailureClass::Unclassified}),
       "This SSH host runs tmux older than 3.7, so a multi-line prompt needs an uploaded request "
       "file, and it was not uploaded.",
       "Choose the target again, or update tmux on that host to 3.7 or newer.",
       "Choose the target again, or update tmux on that host to 3.7 or newer."},
  };
  // Points 0 and 1 are checked against the same text, which pins down that the advice changes only
  // once the paste has happened. The message is added to the remedy checks so a failure shows
  // which row it came from.
  for (const auto& c : cases) {
    EXPECT_EQ(c.reason.message(), c.message);
    EXPECT_EQ(c.reason.remedy(0), c.remedy) << c.message;
    EXPECT_EQ(c.reason.remedy(1), c.remedy) << c.message;
    EXPECT_EQ(c.reason.remedy(2), c.remedy_after) << c.message;
  }
}

// A pane whose program exited is still listed (tmux keeps it open): every look at it says
// so, with what the user can do at that point. Before the paste another target can be
// picked; after it a Retarget would type the text a second time, so only the pane is named.
TEST(BlockReason, AProgramThatExitedIsToldAtEachPoint) {
  const std::string_view exited =
      "The program in that pane has exited, so nothing typed there would reach it.";
  const std::string_view pick_another =
      "Pick another target, or restart the program in that pane and try again.";
  // Unlike the table above, this one also holds the lead, since the point decides both halves of
  // the action.
  struct Case {
    const char* look;
    PointIndex point;
    std::string_view lead;
    std::string_view remedy;
  };
  const Case cases[] = {
      // The look that follows the choice of target.
      {"after the choice", 0, "Nothing was sent.", pick_another},
      {"before the paste", 1, "Nothing was sent.", pick_another},
      {"before Enter", 2, "The text is in that pane and Tarnwick did not press Enter.",
       "Restart the program in that pane, then copy the path and paste it there yourself."},
  };
  // One reason serves all three looks: the point is passed in on each call and is not stored in
  // the reason.
  const BlockReason reason = BlockReason::program_exited();
  for (const Case& c : cases) {
    // Adds the name of the look to failures in this round of the loop, as the message is the same
    // for all of them.
    SCOPED_TRACE(c.look);
    EXPECT_EQ(reason.message(), exited);
    // The parentheses around the expected action keep the macro from splitting the braced list at
    // its comma.
    EXPECT_EQ(reason.action(c.point), (BlockAction{c.lead, c.remedy}));
  }
}

// Copy mode has a remedy of its own only before the paste. At point 2 the same reason must switch
// both the lead and the remedy, ending in the general advice. Comparing the joined text also
// checks the single space between the halves.
TEST(BlockReason, ActionLeadDependsOnThePoint) {
  auto reason = BlockReason::pane_state(PaneStateProblem::CopyMode);
  EXPECT_EQ(reason.action(1).display(),
            "Nothing was sent. Leave copy mode in that pane, then try again.");
  EXPECT_EQ(reason.action(2).display(),
            std::string("The text is in that pane and Tarnwick did not press Enter. ") +
                std::string(kR3));
}

// Guards the packing of details into small shared fields, where a wrong offset would silently turn
// one problem into another.
TEST(BlockReason, KeepsItsFields) {
  // Unclassified is also what the Drop's own problems give back as their class, so this checks
  // that a real Unclassified failure still comes back as Kind::Class.
  auto staging = BlockReason::remote_staging(
      {RemoteStagingProblem::Kind::Class, RemoteHealthFailureClass::Unclassified});
  EXPECT_EQ(staging.remote_staging_problem().kind, RemoteStagingProblem::Kind::Class);
  EXPECT_EQ(staging.remote_staging_problem().failure_class, RemoteHealthFailureClass::Unclassified);
  // These four kinds are stored just above the failure classes, as 17 to 20. Going through all of
  // them catches an offset that is wrong by one at either end.
  for (auto kind :
       {RemoteStagingProblem::Kind::TimedOut, RemoteStagingProblem::Kind::Busy,
        RemoteStagingProblem::Kind::CouldNotStart, RemoteStagingProblem::Kind::TmuxTooOld}) {
    EXPECT_EQ(BlockReason::remote_staging({kind, RemoteHealthFailureClass::Unclassified})
                  .remote_staging_problem()
                  .kind,
              kind);
  }
  // Gives all three parts a value, blocker included, and compares the whole result, so a part that
  // is lost or put in the wrong place shows up.
  WithheldCapability withheld{CapabilitySlot::Deliver, CapabilityBlocker::PermissionPending, 2};
  EXPECT_EQ(BlockReason::capability_withheld(withheld).withheld(), withheld);
  // Two different numbers are used so that swapping the chosen and the observed generation would
  // fail the test.
  auto reassigned = BlockReason::pane_reassigned(7, 9);
  EXPECT_EQ(reassigned.first(), 7u);
  EXPECT_EQ(reassigned.second(), 9u);
}

}  // namespace
}  // namespace tarnwick::core
