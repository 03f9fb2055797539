// The session, slot and agent commands through the application's dispatcher, with the
// real core actor and storage worker: what each sends the core, what the page gets
// back, and a core that does not answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#include "src/commands/drop_command_desk.hpp"
#include "src/shell/app_error.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::parsed;
using testing::rejected;
using testing::routing;
using testing::SentLog;
using ::testing::StartsWith;

// As a page sends it: a number written in JSON text.
support::Json slot_args(int shortcut, const core::SessionKey& key) {
  support::Json arguments = parsed(R"({"shortcut":)" + std::to_string(shortcut) + "}");
  arguments["key"] = key.to_json();
  return arguments;
}

// The key travels as "expectedKey", where slot_args sends "key". It is taken as JSON, so a case
// can pass a key it has altered first.
support::Json slot_jump(int shortcut, support::Json expected_key) {
  support::Json arguments = parsed(R"({"shortcut":)" + std::to_string(shortcut) + "}");
  arguments["expectedKey"] = std::move(expected_key);
  return arguments;
}

// The page's view of the shell's argument error for `key` of `command`.
void expect_argument_error(const InvokeResult& reply, const std::string& key,
                           const std::string& command) {
  // A failed ASSERT leaves this helper but not the test that called it, so the caller's later
  // checks still run. The two asserts guard the get below, which needs a string.
  ASSERT_FALSE(reply.ok) << reply.value.dump();
  ASSERT_TRUE(reply.value.is_string()) << reply.value.dump();
  // Compares the start of the text alone; whatever detail the reader adds after the command name
  // is left open.
  EXPECT_THAT(reply.value.get<std::string>(),
              StartsWith("invalid args `" + key + "` for command `" + command + "`"));
}

// A shortcut that is no slot is refused before anything is sent; one that is no byte
// is the argument reader's.
TEST(SessionSlotCommands, RefuseAShortcutOutsideOneToNineBeforeAskingTheCore) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  // Empties the log, so that the check after the loops counts nothing but what the commands send.
  desk.tap().take();
  for (const char* command : {"assign_session_slot", "jump_to_session_slot"}) {
    for (int shortcut : {0, 10}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(shortcut));
      support::Json arguments = slot_args(shortcut, key);
      // One set of arguments serves both commands: the assignment takes its session from "key",
      // the jump from "expectedKey". The refusal must therefore come from the shortcut and not
      // from a missing key.
      arguments["expectedKey"] = key.to_json();
      EXPECT_EQ(
          desk.call(command, arguments),
          rejected(routing("Tarnwick has no session shortcut " + std::to_string(shortcut) + ".",
                           "Use ⌘1 to ⌘9.")));
    }
    // 256 is the first value above a byte and -1 the first below it, so these pin both edges of
    // the argument reader's range.
    for (int shortcut : {256, -1}) {
      SCOPED_TRACE(std::string(command) + " " + std::to_string(shortcut));
      expect_argument_error(desk.call(command, slot_args(shortcut, key)), "shortcut", command);
    }
  }
  // Nothing takes from the log inside the loops, so this one check covers all eight calls: two
  // commands with four shortcuts.
  EXPECT_EQ(desk.tap().take(), SentLog{});
}

// Follows shortcut 3 through its states: `first` is assigned, assigned again without effect,
// questioned when `second` wants the place, and replaced once the question is confirmed. The last
// two calls then send a "replaceKey" that does not match what the slot holds, first on shortcut 3
// and then on the empty shortcut 4.
TEST(AssignSessionSlot, AsksBeforeReplacingAndRefusesAReplacementOfWhatChanged) {
  DropCommandDesk desk;
  const auto keys = desk.list({testing::tmux_row("%1"), testing::tmux_row("%2")});
  const core::SessionKey first = keys.at(0);
  const core::SessionKey second = keys.at(1);
  const auto assigned = InvokeResult::resolved(parsed(R"({"outcome":"assigned"})"));

  EXPECT_EQ(desk.call("assign_session_slot", slot_args(3, first)), assigned);
  // Read after the first assignment, which may publish; the comparison below is then about the
  // repeated call alone.
  const std::uint64_t revision = desk.snapshot().revision;
  EXPECT_EQ(desk.call("assign_session_slot", slot_args(3, first)),
            InvokeResult::resolved(parsed(R"({"outcome":"unchanged"})")));
  EXPECT_EQ(desk.snapshot().revision, revision) << "an unchanged slot is not published";

  const InvokeResult asked = desk.call("assign_session_slot", slot_args(3, second));
  ASSERT_TRUE(asked.ok) << asked.value.dump();
  EXPECT_EQ(asked.value.at("outcome"), "needsConfirmation");
  // The answer names the session that holds the slot now. The page has to send that same key back
  // as "replaceKey" to go ahead.
  EXPECT_EQ(asked.value.at("occupant"), first.to_json());
  EXPECT_TRUE(asked.value.at("previous").is_object());
  EXPECT_TRUE(asked.value.at("next").is_object());
  // Nothing changed while the user is asked.
  EXPECT_EQ(desk.snapshot().session_slots.at(0).resolution.key, first);

  support::Json replace = slot_args(3, second);
  // Confirming means repeating the request with the occupant from the question, which ties the
  // user's consent to the session they were shown.
  replace["replaceKey"] = asked.value.at("occupant");
  EXPECT_EQ(desk.call("assign_session_slot", replace), assigned);
  EXPECT_EQ(desk.snapshot().session_slots.at(0).resolution.key, second);

  const auto changed = routing(
      "Tarnwick did not replace session shortcut ⌘3: it changed after "
      "you were asked.",
      "Press ⇧⌘3 again to see what it holds now.");
  // The slot changed since the user was asked about `first`.
  support::Json stale = slot_args(3, first);
  // Shortcut 3 holds `second` by now, so a consent given for replacing `first` no longer matches
  // and the slot must stay as it is.
  stale["replaceKey"] = first.to_json();
  EXPECT_EQ(desk.call("assign_session_slot", stale), rejected(changed));
  // An empty slot has nothing to replace.
  support::Json empty = slot_args(4, first);
  empty["replaceKey"] = second.to_json();
  EXPECT_EQ(desk.call("assign_session_slot", empty),
            rejected(routing("Tarnwick did not replace session shortcut ⌘4: it changed after "
                             "you were asked.",
                             "Press ⇧⌘4 again to see what it holds now.")));
  // Shortcut 3 is still the one filled slot. session_slots lists filled slots and is not indexed
  // by shortcut number, which is why shortcut 3 was read with at(0) above.
  EXPECT_EQ(desk.snapshot().session_slots.size(), 1u);
}

// The first half sends keys that do not match the snapshot and expects a refusal without a jump
// request. The second half sends the right key twice, before and after a session list is opened,
// to show that the core then makes its own decision.
TEST(JumpToSessionSlot, JumpsOnlyToTheKeyTheSnapshotShowsForTheSlot) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  ASSERT_EQ(desk.call("assign_session_slot", slot_args(2, key)).ok, true);
  core::SessionKey other_generation = key;
  // The id stays the same and the generation alone differs, so this case fails if the command
  // compares ids only.
  other_generation.generation += 1;
  const auto unavailable = rejected(
      routing("Tarnwick did not use session shortcut ⌘2: its session is not available right now.",
              "Press ⇧⌘2 on a listed session to assign this shortcut again."));
  // Removes the assignment above from the log, since the loop compares the whole log after its
  // first call.
  desk.tap().take();
  struct Case {
    const char* why;
    support::Json arguments;
  };
  const Case cases[] = {
      {"no expected key", parsed(R"({"shortcut":2})")},
      {"a null expected key", parsed(R"({"shortcut":2,"expectedKey":null})")},
      {"another generation", slot_jump(2, other_generation.to_json())},
      {"an empty slot", slot_jump(5, key.to_json())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const InvokeResult reply = desk.call("jump_to_session_slot", c.arguments);
    // Three cases use shortcut 2, which is filled, and one uses shortcut 5, which is empty. The
    // refusal is the same apart from the number it names.
    if (c.arguments.at("shortcut") == 2u) {
      EXPECT_EQ(reply, unavailable);
    } else {
      EXPECT_EQ(reply, rejected(routing("Tarnwick did not use session shortcut ⌘5: its session "
                                        "is not available right now.",
                                        "Press ⇧⌘5 on a listed session to assign this shortcut "
                                        "again.")));
    }
    // A lone "snapshot" shows that the command refused by itself after reading the slots and sent
    // no jump. Taking the log also empties it for the next case.
    EXPECT_EQ(desk.tap().take(), SentLog{"snapshot"});
  }

  // The slot's own key reaches the core, which jumps only from an open session list.
  const support::Json held = slot_jump(2, key.to_json());
  EXPECT_EQ(desk.call("jump_to_session_slot", held),
            rejected(routing("That list is no longer open, so there is no row to jump from.",
                             "Press ⌥⌘P to open the session list again.")));
  // The order matters: the expected key is compared with the snapshot first, and the jump is sent
  // after it matched.
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "jump slot 2"}));
  ASSERT_TRUE(desk.core().begin_browse().has_value());
  EXPECT_EQ(desk.call("jump_to_session_slot", held), InvokeResult::resolved(nullptr));
  // Read right after the reply and without waiting, so the focus act has to be queued before the
  // command answers.
  auto act = desk.ports().act->try_receive();
  ASSERT_TRUE(act.has_value()) << "no focus act was sent";
  EXPECT_EQ(act->authorisation, core::TransportActKind::Focus);
  EXPECT_FALSE(desk.snapshot().active_browse.has_value()) << "the jump closes the list";
}

TEST(JumpToSession, JumpsFromTheOpenListOnly) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  const support::Json row = support::Json::object({{"key", key.to_json()}});
  // No list has been opened yet, so the core refuses even though the key is that of a listed
  // session.
  EXPECT_EQ(desk.call("jump_to_session", row),
            rejected(routing("That list is no longer open, so there is no row to jump from.",
                             "Press ⌥⌘P to open the session list again.")));
  ASSERT_TRUE(desk.core().begin_browse().has_value());
  // Drops the refused attempt from the log, leaving the successful jump as the one entry compared
  // below.
  desk.tap().take();
  EXPECT_EQ(desk.call("jump_to_session", row), InvokeResult::resolved(nullptr));
  // No "snapshot" comes before the jump, unlike jump_to_session_slot: the key from the page goes
  // straight to the core.
  EXPECT_EQ(desk.tap().take(), SentLog{"jump"});
  auto act = desk.ports().act->try_receive();
  ASSERT_TRUE(act.has_value()) << "no focus act was sent";
  EXPECT_EQ(act->authorisation, core::TransportActKind::Focus);
}

// Resolves the same old key twice. It is accepted while its session is listed and refused once a
// session with the same id but another generation has taken its place.
TEST(ResolveSession, NamesBothGenerationsOfAReusedId) {
  DropCommandDesk desk;
  const core::SessionKey before = desk.list({testing::tmux_row("%1")}).at(0);
  const support::Json old_key = support::Json::object({{"key", before.to_json()}});
  EXPECT_EQ(desk.call("resolve_session", old_key), InvokeResult::resolved(nullptr));
  // The tmux server restarted and its new pane has the same id.
  testing::Row restarted = testing::tmux_row("%1");
  // The row keeps its pane id "%1" and changes its server instance, which is what must make the
  // core give the session a new generation.
  std::get<core::SessionFact>(restarted.fact).instance = core::ServerInstanceId{100, 2};
  const core::SessionKey after = desk.list({restarted}).at(0);
  // Guards the check below, whose message names two generations and would mean nothing if they
  // were equal.
  ASSERT_NE(after.generation, before.generation);
  EXPECT_EQ(
      desk.call("resolve_session", old_key),
      rejected(shell::AppError{
          shell::AppErrorCategory::Discovery,
          "The terminal session " + before.id +
              " was replaced by a new session reusing the same id (generation " +
              std::to_string(before.generation) + " is now " + std::to_string(after.generation) +
              "). Select the session again from the refreshed list.",
          std::string(shell::kStaleUserAction)}));
}

TEST(SessionAgentCommands, DesignateShowOnTheRowAndClear) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  const auto aliases = desk.data_dir() / "aliases.json";
  // Takes a new snapshot on each call, so the same lambda shows the agent before, during and after
  // the designation.
  const auto agent_of = [&] { return desk.snapshot().sessions.at(0).agent; };
  // Remembered before anything is designated: it is the value that clearing must bring back at the
  // end.
  const core::AgentKind detected = agent_of();
  support::Json designation = support::Json::object({{"key", key.to_json()}, {"agent", "unknown"}});

  EXPECT_EQ(desk.call("set_session_agent", designation),
            rejected(routing("Tarnwick cannot set a session's agent to unknown, because unknown "
                             "is what it reports when it could not identify the session itself.",
                             "Choose Claude Code or Codex, or clear the manual designation to "
                             "return this session to automatic detection.")));
  // Clearing what was never set saves and publishes nothing.
  const std::uint64_t revision = desk.snapshot().revision;
  const support::Json row = support::Json::object({{"key", key.to_json()}});
  EXPECT_EQ(desk.call("clear_session_agent", row), InvokeResult::resolved(nullptr));
  EXPECT_EQ(desk.snapshot().revision, revision);
  EXPECT_FALSE(std::filesystem::exists(aliases));

  designation["agent"] = "codex";
  EXPECT_EQ(desk.call("set_session_agent", designation), InvokeResult::resolved(nullptr));
  EXPECT_EQ(agent_of(), core::AgentKind::Codex);
  EXPECT_EQ(desk.call("clear_session_agent", row), InvokeResult::resolved(nullptr));
  EXPECT_EQ(agent_of(), detected);
  // The log was never emptied in this test, so it holds all four agent commands in order. The
  // refused "unknown" is among them, which shows that the refusal came from the core and not from
  // the command's argument reader.
  EXPECT_EQ(desk.tap().take(),
            (SentLog{"set agent unknown", "clear agent", "set agent codex", "clear agent"}));
}

TEST(SetSessionAgent, StampsTheDesignationWithTheLocalTimeOfTheCall) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  const support::Json designation =
      support::Json::object({{"key", key.to_json()}, {"agent", "claudeCode"}});
  ASSERT_EQ(desk.call("set_session_agent", designation), InvokeResult::resolved(nullptr));
  const auto aliases = desk.data_dir() / "aliases.json";
  std::string saved;
  // The command can answer before the file is written, so the test polls: at most 500 rounds of 10
  // ms, about 5 s. If the id never appears the loop just ends, and the check below fails showing
  // what was read.
  for (int i = 0; i < 500 && saved.find(key.id) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    saved = DropCommandDesk::read(aliases);
  }
  // Asks the desk's clock again after the call, which works as long as that clock gives the same
  // text each time.
  EXPECT_THAT(saved, ::testing::HasSubstr(desk.clock().now()));
}

// rescan_sessions asks the tickets of the terminals this run scans, the remote scan and
// the six local transports, one after another; every answer of the core counts as done:
// a transport without a scan lane has no schedule slot, and a second rescan within 2 s
// finds every transport just asked for.
TEST(RescanSessions, AsksTicketsOfScannedTerminalsThenRemoteThenSixTransportsInOrder) {
  using core::Transport;
  // Shared by both cases, because the command asks for all six transports even where no lane runs.
  // The cases differ in the tickets asked for and in the scans that are really dispatched.
  const SentLog scans = {
      "remote scan",      "priority tmux", "priority iterm2",    "priority appleTerminal",
      "priority ghostty", "priority cmux", "priority detectOnly"};
  struct Case {
    const char* why;
    core::ScanLanes lanes;
    SentLog tickets;
    std::vector<Transport> scanned;
  };
  const Case cases[] = {
      {"every lane runs",
       core::ScanLanes{},
       {"ticket terminalAutomation", "ticket iTerm2Automation", "ticket ghosttyAutomation"},
       {Transport::Tmux, Transport::Iterm2, Transport::AppleTerminal, Transport::Ghostty,
        Transport::Cmux, Transport::DetectOnly}},
      {"only tmux runs, as on Linux",
       core::ScanLanes{false, false, false, false, false},
       {},
       {Transport::Tmux}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The lanes are given when the desk is built, so each case needs a desk of its own.
    testing::DeskOptions options;
    options.lanes = c.lanes;
    DropCommandDesk desk(options);
    desk.list({testing::tmux_row("%1")});
    SentLog expected = c.tickets;
    // The tickets come first: the full case expects 3 + 7 = 10 requests, the tmux case just the 7.
    expected.insert(expected.end(), scans.begin(), scans.end());
    for (const char* round : {"first", "again within 2 s"}) {
      SCOPED_TRACE(round);
      desk.tap().take();
      EXPECT_EQ(desk.call("rescan_sessions", support::Json::object()),
                InvokeResult::resolved(nullptr));
      EXPECT_EQ(desk.tap().take(), expected);
      std::vector<Transport> dispatched;
      // Drains the scan port, so that requests of the first round cannot be counted in the second.
      while (auto request = desk.ports().scan->try_receive()) {
        dispatched.push_back(request->transport);
      }
      // 'f' marks the "first" round. The second round sends the core the same requests, yet none
      // may be dispatched, because the transports were asked for moments ago.
      EXPECT_EQ(dispatched, round[0] == 'f' ? c.scanned : std::vector<Transport>{});
    }
  }
}

// With the core out of reach every command answers core_offline; rescan_sessions only
// after its ticket and remote-scan requests failed silently, and it asks no transport
// after the first.
TEST(SessionAndHostCommands, AnswerCoreOfflineWhenTheCoreDoesNotAnswer) {
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  // Done while the core still answers; from the next statement on, the assignment would go
  // unanswered as well.
  ASSERT_EQ(desk.call("assign_session_slot", slot_args(1, key)).ok, true);
  // The names leave out the slot, transport or prompt that a logged request ends with: "priority"
  // covers "priority tmux", and "allow" covers "allow permission-prompt-1".
  desk.tap().drop_unanswered({"snapshot", "jump", "assign slot", "resolve", "ticket", "remote scan",
                              "priority", "set agent", "clear agent", "add host", "remove host",
                              "check host", "sweep host", "update settings", "refresh permissions",
                              "allow", "decline"});
  desk.tap().take();
  const support::Json row = support::Json::object({{"key", key.to_json()}});
  struct Case {
    const char* command;
    support::Json arguments;
    SentLog sent;
    // The window the command is called from. The permission prompt case replaces this default with
    // "onboarding".
    const char* window = "hud";
  };
  // `sent` is how far each command gets before it gives up. The slot jump stops at "snapshot":
  // without one it cannot compare the expected key, so no jump may follow.
  const Case cases[] = {
      {"jump_to_session", row, {"jump"}},
      {"jump_to_session_slot", slot_jump(1, key.to_json()), {"snapshot"}},
      {"assign_session_slot", slot_args(1, key), {"assign slot 1"}},
      {"resolve_session", row, {"resolve"}},
      {"rescan_sessions",
       support::Json::object(),
       {"ticket terminalAutomation", "ticket iTerm2Automation", "ticket ghosttyAutomation",
        "remote scan", "priority tmux"}},
      {"set_session_agent",
       support::Json::object({{"key", key.to_json()}, {"agent", "codex"}}),
       {"set agent codex"}},
      {"clear_session_agent", row, {"clear agent"}},
      {"add_remote_host", parsed(R"({"alias":"build"})"), {"add host"}},
      {"remove_remote_host", parsed(R"({"alias":"build"})"), {"remove host"}},
      {"check_remote_host", parsed(R"({"alias":"build"})"), {"check host"}},
      {"sweep_remote_host", parsed(R"({"alias":"build"})"), {"sweep host"}},
      {"update_settings", parsed(R"({"settings":{},"changedKeys":[]})"), {"update settings"}},
      {"recheck_permissions", support::Json::object(), {"refresh permissions"}},
      {"answer_permission_prompt",
       parsed(R"({"promptId":"permission-prompt-1","allow":true})"),
       {"allow permission-prompt-1"},
       "onboarding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(desk.call_from(c.window, c.command, c.arguments),
              rejected(shell::AppError::core_offline()));
    // Requests are logged although they go unanswered. Taking the log here leaves it empty for the
    // next case.
    EXPECT_EQ(desk.tap().take(), c.sent);
  }
}

}  // namespace
}  // namespace tarnwick::commands
