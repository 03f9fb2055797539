// The checks that keep a Drop from typing, or pressing Enter, where the user did not
// mean it: the refusals of a target choice, the re-checks on every probe report, and
// what a settled Drop leaves in its history.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using testing::kDeskAt;

// A Drop to Claude Code, ready in local tmux pane %1, read unchanged with bracketed
// paste on; Attach & Send is enabled.
struct SafetyRig : testing::DropRig {
  SafetyRig() {
    const SessionFact pane = testing::local_agent_pane();
    testing::register_scan(state, testing::tmux_scan(pane), next_health_id);
    key = testing::show_agents(state);
    seen = testing::unchanged(pane, true);
    state.snapshot.settings.attach_and_send_enabled = true;
  }

  support::Result<void, CoreError> choose(const SessionKey& target, DropIntent intent) {
    DropContext context;
    context.image_path = image_path;
    return select_drop_target(state, std::nullopt, target, kDeskAt, t0, context, intent, drop_ports,
                              cell);
  }
  void set_status(AgentStatus status) {
    for (auto* rows : {&state.snapshot.sessions, &state.registered_views}) {
      for (auto& row : *rows) row.status = status;
    }
  }
  std::string failure_text() const {
    const auto& failure = state.snapshot.active_drop->failure;
    return failure && failure->blocked ? failure->blocked->reason : std::string("(no block)");
  }
  std::vector<std::string> attempts(std::size_t record = 0) const {
    std::vector<std::string> texts;
    for (const auto& attempt : state.history.records.at(record).attempts) {
      texts.emplace_back(attempt.text());
    }
    return texts;
  }
};

CoreError refusal_for_block(const BlockReason& reason) {
  return refused(reason.message(), reason.remedy(0));
}

// Lists a terminal tab of `transport` that Tarnwick can see but not type into, and
// answers its key.
SessionKey list_unactionable_tab(SafetyRig& rig, Transport transport) {
  ScanResult scan;
  scan.transport = transport;
  scan.epoch = 1;
  scan.sessions =
      std::vector<SessionFact>{testing::terminal_tab("tab-1", "/dev/ttys020", "Terminal")};
  testing::register_scan(rig.state, std::move(scan), rig.next_health_id);
  const SessionKey tab = testing::show_agents(rig.state, transport);
  for (auto* rows : {&rig.state.snapshot.sessions, &rig.state.registered_views}) {
    for (auto& row : *rows) {
      if (row.key == tab) row.attachability = Attachability::DetectOnly;
    }
  }
  return tab;
}

TEST(DropSafety, TargetChoiceRefusals) {
  enum class Setup {
    AlreadyTargeted,
    NoDrop,
    AttachAndSendOff,
    AgentWaiting,
    AppleTerminalDetectOnly,
    DetectOnlyTerminal,
    RestartedSession
  };
  struct Case {
    const char* why;
    Setup setup;
    DropIntent intent;
    // The one diagnostic line after "tarnwick: drop-1 was refused at the choice of
    // target: " (with no Drop, "a drop" for "drop-1").
    std::string line;
  };
  const Case cases[] = {
      // A second choice must not send the capture somewhere the first did not.
      {"already has a target", Setup::AlreadyTargeted, DropIntent::AttachOnly,
       "the drop already has a target"},
      {"already finished", Setup::NoDrop, DropIntent::AttachOnly, "the drop has already finished"},
      // The user turned Enter off: an old page must not press it anyway.
      {"Attach & Send off", Setup::AttachAndSendOff, DropIntent::AttachAndSend,
       std::string(BlockReason::attach_and_send_off().message())},
      // An Enter would answer the agent's question instead of submitting the prompt.
      {"agent waiting", Setup::AgentWaiting, DropIntent::AttachAndSend,
       std::string(BlockReason::agent_awaiting_answer().message())},
      // Terminal.app cannot leave text on the input line without running it.
      {"Terminal.app seen only", Setup::AppleTerminalDetectOnly, DropIntent::AttachOnly,
       "the terminal cannot hold text on its input line without running it"},
      {"detect-only terminal", Setup::DetectOnlyTerminal, DropIntent::AttachOnly,
       "Tarnwick cannot act on that terminal"},
      // The pane id now belongs to another session: the user must choose again.
      {"restarted session", Setup::RestartedSession, DropIntent::AttachOnly,
       "the session is gone or was replaced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SafetyRig rig;
    SessionKey target = rig.key;
    CoreError expected;
    if (c.setup != Setup::NoDrop) rig.begin();
    switch (c.setup) {
      case Setup::AlreadyTargeted:
        rig.select(rig.t0);
        rig.take_probe();
        expected = CoreError::stale(
            "This drop already has a target. Cancel it and start again if you want to send the "
            "capture somewhere else.");
        break;
      case Setup::NoDrop:
        expected = CoreError::stale(
            "That drop has already finished, so there is nothing to send. Take a new capture and "
            "try again.");
        break;
      case Setup::AttachAndSendOff:
        rig.state.snapshot.settings.attach_and_send_enabled = false;
        expected = refusal_for_block(BlockReason::attach_and_send_off());
        break;
      case Setup::AgentWaiting:
        rig.set_status(AgentStatus::Waiting);
        expected = refusal_for_block(BlockReason::agent_awaiting_answer());
        break;
      case Setup::AppleTerminalDetectOnly:
        target = list_unactionable_tab(rig, Transport::AppleTerminal);
        expected = refused(
            "This terminal has no way to leave text on the input line without running it, so "
            "Tarnwick will not put text there. Copying the path still works.",
            "Copy the path and paste it yourself, or pick a target Tarnwick can act on.");
        break;
      case Setup::DetectOnlyTerminal:
        target = list_unactionable_tab(rig, Transport::DetectOnly);
        expected = refused(
            "Tarnwick can see this terminal but cannot act on it. Copying the path still works.",
            "Copy the path and paste it yourself, or pick a target Tarnwick can act on.");
        break;
      case Setup::RestartedSession: {
        // The server restarted: the same pane id now names a session of generation 2.
        SessionFact restarted = testing::local_agent_pane();
        restarted.instance = ServerInstanceId{100, 2};
        ScanResult scan = testing::tmux_scan(restarted);
        scan.epoch = 2;
        testing::register_scan(rig.state, std::move(scan), rig.next_health_id);
        testing::show_agents(rig.state);
        expected = CoreError::stale(
            "The terminal session " + target.id +
            " was replaced by a new session reusing the same id (generation 1 is now 2). Select "
            "the session again from the refreshed list.");
        break;
      }
    }
    const auto stage = rig.state.snapshot.active_drop
                           ? std::optional(rig.state.snapshot.active_drop->stage)
                           : std::nullopt;
    const auto revision = rig.published_revision();

    ::testing::internal::CaptureStderr();
    const auto chosen = rig.choose(target, c.intent);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fmt::format("tarnwick: {} was refused at the choice of target: {}\n",
                          c.setup == Setup::NoDrop ? "a drop" : "drop-1", c.line));
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error(), expected);
    // A refusal changes nothing and asks no lane for anything.
    EXPECT_EQ(rig.published_revision(), revision);
    EXPECT_EQ(rig.state.snapshot.active_drop ? std::optional(rig.state.snapshot.active_drop->stage)
                                             : std::nullopt,
              stage);
    EXPECT_FALSE(rig.ports.probe->try_receive());
    EXPECT_FALSE(rig.ports.act->try_receive());
  }
}

TEST(DropSafety, DecliningAPauseSendsTheDropBackToTargetChoice) {
  SafetyRig rig;
  rig.state.snapshot.settings.injection_preview = true;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  ASSERT_EQ(rig.stage(), DropStage::AwaitingConfirm);
  const std::string pause = rig.state.drop.injection->confirmation->id;
  EXPECT_FALSE(decline_drop(rig.state, "confirmation-other", kDeskAt, rig.cell));

  EXPECT_TRUE(decline_drop(rig.state, pause, kDeskAt, rig.cell));
  EXPECT_EQ(rig.stage(), DropStage::Retargeting);
  EXPECT_FALSE(rig.state.drop.injection);
  EXPECT_FALSE(rig.ports.act->try_receive());
  // The same pause cannot be confirmed afterwards, and the Drop takes a new target.
  EXPECT_FALSE(confirm_drop(rig.state, pause, kDeskAt, rig.t0 + 30ms, rig.drop_ports, rig.cell));
  rig.select(rig.t0 + 40ms);
  EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
  ASSERT_EQ(rig.state.drop.flight->inner().attempts().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AttemptOutcome::Declined>(
      rig.state.drop.flight->inner().attempts()[0].outcome.value));
}

// What the user changes between two probes is read again on the next report: the Drop
// fails with the reason, and no further act goes out.
TEST(DropSafety, EveryProbeReportReadsTheSettingAndTheAgentAgain) {
  enum class Change { AttachAndSendOff, AgentWaiting };
  struct Case {
    const char* why;
    Change change;
    int probe;  // the probe (0, 1 or 2) whose report follows the change
    const char* reason;
  };
  constexpr const char* kOff =
      "Attach & Send is turned off, so Tarnwick will not press Enter for you.";
  constexpr const char* kWaiting =
      "That agent is waiting for an answer, so an Enter would reply to its prompt instead of "
      "submitting yours.";
  const Case cases[] = {
      {"switched off before the first check", Change::AttachAndSendOff, 0, kOff},
      {"switched off before the paste", Change::AttachAndSendOff, 1, kOff},
      // The text is in the pane already; the Enter must still not follow.
      {"switched off before the Enter", Change::AttachAndSendOff, 2, kOff},
      {"agent asks before the first check", Change::AgentWaiting, 0, kWaiting},
      {"agent asks before the paste", Change::AgentWaiting, 1, kWaiting},
      {"agent asks before the Enter", Change::AgentWaiting, 2, kWaiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SafetyRig rig;
    rig.state.snapshot.settings.focus_after_attach = false;
    rig.begin();
    rig.select(rig.t0, DropIntent::AttachAndSend);
    auto at = rig.t0;
    for (int probe = 0; probe < c.probe; ++probe) {
      at += 10ms;
      rig.answer_probe(rig.take_probe(), at);
      if (probe == 1) rig.answer_act(rig.take_act(), at += 10ms);  // the paste
    }
    if (c.change == Change::AttachAndSendOff) {
      rig.state.snapshot.settings.attach_and_send_enabled = false;
    } else {
      rig.set_status(AgentStatus::Waiting);
    }
    rig.answer_probe(rig.take_probe(), at + 10ms);
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    EXPECT_EQ(rig.failure_text(), c.reason);
    EXPECT_FALSE(rig.ports.act->try_receive());
    EXPECT_FALSE(rig.ports.probe->try_receive());
  }
}

// A pane whose program exited stays listed while tmux keeps it open; whichever look finds
// it so stops the Drop with that sentence, not as a session that is gone, and no further
// act follows.
TEST(DropSafety, APaneWhoseProgramExitedOrWhoseServerWasReplacedIsToldAsSuch) {
  constexpr const char* kExited =
      "The program in that pane has exited, so nothing typed there would reach it.";
  constexpr const char* kPickAnother =
      "Pick another target, or restart the program in that pane and try again.";
  constexpr const char* kReplaced =
      "The tmux server of the session you picked was restarted or replaced since it was "
      "listed, so that pane may not be the one you picked.";
  constexpr const char* kPickAgain = "Pick the target again from the refreshed list.";
  constexpr const char* kTextInPane = "The text is in that pane and Tarnwick did not press Enter.";
  struct Case {
    const char* why;
    int probe;  // the probe (0, 1 or 2) that finds the program gone
    decltype(ProbeReport{}.pane) found;
    const char* lead;
    const char* reason;
    const char* remedy;
  };
  const Case cases[] = {
      {"gone at the look after the choice", 0, ProbeReport::PaneDead{}, "Nothing was sent.",
       kExited, kPickAnother},
      {"gone just before the paste", 1, ProbeReport::PaneDead{}, "Nothing was sent.", kExited,
       kPickAnother},
      // The paste went in before the program exited: the Enter must not follow, and a
      // Retarget would type the text again.
      {"gone just before the Enter", 2, ProbeReport::PaneDead{}, kTextInPane, kExited,
       "Restart the program in that pane, then copy the path and paste it there yourself."},
      {"another server at the look after the choice", 0, ProbeReport::ServerReplaced{},
       "Nothing was sent.", kReplaced, kPickAgain},
      {"another server just before the paste", 1, ProbeReport::ServerReplaced{},
       "Nothing was sent.", kReplaced, kPickAgain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SafetyRig rig;
    rig.state.snapshot.settings.focus_after_attach = false;
    rig.begin();
    rig.select(rig.t0, DropIntent::AttachAndSend);
    auto at = rig.t0;
    for (int probe = 0; probe < c.probe; ++probe) {
      at += 10ms;
      rig.answer_probe(rig.take_probe(), at);
      if (probe == 1) rig.answer_act(rig.take_act(), at += 10ms);  // the paste
    }
    rig.answer_probe_without_pane(rig.take_probe(), at + 10ms, c.found);
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    ASSERT_TRUE(rig.state.snapshot.active_drop->failure->blocked);
    const DropBlockedReason& blocked = *rig.state.snapshot.active_drop->failure->blocked;
    EXPECT_EQ(blocked.lead, c.lead);
    EXPECT_EQ(blocked.reason, c.reason);
    EXPECT_EQ(blocked.remedy, c.remedy);
    EXPECT_EQ(rig.state.drop.pastes, c.probe == 2 ? 1u : 0u);
    EXPECT_FALSE(rig.ports.act->try_receive());
    EXPECT_FALSE(rig.ports.probe->try_receive());
  }
}

TEST(DropSafety, AnAttachOnlyDropPublishesOnceWhenItHandsOverTheFocus) {
  SafetyRig rig;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  rig.answer_act(rig.take_act(), rig.t0 + 30ms);
  const auto revision = rig.published_revision();
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  EXPECT_EQ(rig.published_revision(), revision + 1);
  EXPECT_EQ(rig.cell.read().value->active_drop->stage, DropStage::Focusing);
  EXPECT_EQ(rig.take_act().authorisation, TransportActKind::Focus);
}

TEST(DropSafety, AFocusThatCannotBeHandedOverLeavesTheDeliveryAsTheOnlyAttempt) {
  SafetyRig rig;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  rig.answer_act(rig.take_act(), rig.t0 + 30ms);
  // The act lane is behind: its queue has no room for the focus act.
  while (rig.ports.act->try_send(ActRequest{}) == support::TrySend::Sent) {
  }
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  EXPECT_FALSE(rig.cell.read().value->active_drop);
  ASSERT_EQ(rig.state.history.records.size(), 1u);
  EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
  EXPECT_EQ(rig.attempts(), std::vector<std::string>{"attached"});
}

TEST(DropSafety, RecentReleasesKeepTheLastThirtyTwo) {
  SafetyRig rig;
  std::vector<std::string> ids;
  for (int i = 0; i < 33; ++i) {
    ids.push_back(rig.begin());
    ASSERT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  }
  const auto& releases = rig.state.drop.recent_releases;
  ASSERT_EQ(releases.size(), kRecentReleases);
  EXPECT_EQ(releases.front().drop_id.display(), ids[1]);
  EXPECT_EQ(releases.back().drop_id.display(), ids.back());
  // The Drop settled last still found its release for its history record.
  EXPECT_EQ(rig.state.history.records.back().drop_id, ids.back());
  EXPECT_EQ(rig.state.history.records.back().result.text(), "cancelled");
}

TEST(DropSafety, TheHistoryKeepsANoteOnlyWhenItSaysSomethingAndTheSettingAllowsIt) {
  struct Case {
    const char* why;
    const char* note;
    bool saves_prompt;
    std::optional<std::string> kept;
  };
  const Case cases[] = {
      {"a note", "the red button overlaps", true, "the red button overlaps"},
      {"a blank note", " \t\n ", true, std::nullopt},
      {"no note", "", true, std::nullopt},
      {"prompts not kept", "the red button overlaps", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SafetyRig rig;
    rig.state.snapshot.settings.focus_after_attach = false;
    rig.state.snapshot.settings.history_saves_prompt = c.saves_prompt;
    rig.begin();
    rig.select(rig.t0, DropIntent::AttachOnly, c.note);
    rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
    rig.answer_act(rig.take_act(), rig.t0 + 30ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
    ASSERT_EQ(rig.state.history.records.size(), 1u);
    EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
    EXPECT_EQ(rig.state.history.records[0].prompt, c.kept);
  }
}

}  // namespace
}  // namespace tarnwick::core
