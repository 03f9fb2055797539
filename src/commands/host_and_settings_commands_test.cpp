// The remote-host, settings and permission commands through the application's
// dispatcher, with the real core actor and storage worker: the core's refusals as the
// page gets them, which settings keys a page can change, and the permission requests
// that reach a stand-in permission lane.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "core/model/permissions/permission_report.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/commands/history_refusal.hpp"
#include "src/shell/app_error.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::parsed;
using testing::rejected;
using testing::routing;
using testing::SentLog;

// Without a label the key is left out altogether rather than sent as null. The check, sweep and
// remove calls use the same object, with the alias alone.
support::Json host(const std::string& alias, std::optional<std::string> label = std::nullopt) {
  support::Json arguments = support::Json::object({{"alias", alias}});
  if (label) arguments["label"] = *label;
  return arguments;
}

// Counts pieces, not bytes: repeat("é", 128) gives 256 bytes, because é takes two bytes in UTF-8.
std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// The reference points into the snapshot passed in. With a temporary snapshot it is good until the
// end of that full expression, so a caller that keeps the list must copy it, as the loop over the
// cases does.
const std::vector<core::RemoteHostConfig>& hosts(const core::AppSnapshot& snapshot) {
  return snapshot.settings.remote_hosts;
}

constexpr const char* kAliasAction =
    "Use a Host alias exactly as it appears in your ~/.ssh/config.";

// The cases share one desk and run in order, and accepted hosts stay in the list. "The alias
// again" is a duplicate only because the 255-byte row before it was accepted, so rows cannot be
// moved freely.
TEST(AddRemoteHost, PassesTheCoresAliasAndLabelRulesThrough) {
  DropCommandDesk desk;
  const std::string label64 = repeat("l", 64);
  struct Case {
    const char* why;
    support::Json arguments;
    // Empty means that the host must be accepted; otherwise the exact pair of sentences expected.
    std::optional<shell::AppError> refusal;
    // The label stored when accepted.
    std::optional<std::string> stored_label = std::nullopt;
  };
  // The alias limit counts bytes: 255 pass and 256 fail, and so do 128 two-byte characters. An
  // alias is not trimmed, so a leading space is refused. A label is trimmed first: 2 + 64 + 1 = 67
  // characters arrive and 64 are stored, while a label of spaces is stored as none. Aliases that
  // differ only in case are two hosts.
  const Case cases[] = {
      {"an empty alias", host(""), routing("Enter an SSH host alias.", kAliasAction)},
      {"255 bytes", host(repeat("a", 255)), std::nullopt},
      {"256 bytes", host(repeat("b", 256)),
       routing("Use an alias of 255 bytes or less.", kAliasAction)},
      {"128 two-byte characters", host(repeat("é", 128)),
       routing("Use an alias of 255 bytes or less.", kAliasAction)},
      {"a leading space, kept as received", host(" build"),
       routing("An alias cannot contain spaces or control characters.", kAliasAction)},
      {"a leading hyphen", host("-build"), routing("An alias cannot start with -.", kAliasAction)},
      {"a label of spaces", host("spaces", "   "), std::nullopt},
      {"64 characters among spaces", host("long", "  " + label64 + " "), std::nullopt, label64},
      {"65 characters", host("longer", repeat("m", 65)),
       routing("Use a label of 64 characters or less.",
               "Shorten the label, or leave it empty to show the alias.")},
      {"a line break", host("broken", "first\nsecond"),
       routing("A label cannot contain control characters.", "Type the label on one line.")},
      {"the alias again", host(repeat("a", 255)),
       routing("This alias is already in the list.",
               "Check the existing row instead of adding it again.")},
      {"another case only", host(repeat("A", 255)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Taken anew for each case, since the accepted rows before it have made the list longer.
    const std::size_t before = hosts(desk.snapshot()).size();
    const InvokeResult reply = desk.call("add_remote_host", c.arguments);
    if (c.refusal) {
      EXPECT_EQ(reply, rejected(*c.refusal));
      // A refusal must also leave the list as long as it was, not merely answer with the right
      // words.
      EXPECT_EQ(hosts(desk.snapshot()).size(), before);
      continue;
    }
    EXPECT_EQ(reply, InvokeResult::resolved(nullptr));
    const auto listed = hosts(desk.snapshot());
    // Stops the test on a wrong size, because the checks below read the last element, where a new
    // host is expected to be appended.
    ASSERT_EQ(listed.size(), before + 1);
    EXPECT_EQ(listed.back().alias, c.arguments.at("alias").get<std::string>());
    EXPECT_EQ(listed.back().label, c.stored_label);
    // Compares with the desk's clock as read after the call, so this holds only while that clock
    // stands still between the two.
    EXPECT_EQ(listed.back().added_at, desk.clock().now());
  }
}

// At the limit a duplicate still gets the duplicate pair: that check comes first.
TEST(AddRemoteHost, RefusesTheThirtyThirdHost) {
  DropCommandDesk desk;
  // Adds host0 to host31, which fills the list. That makes host7 below a duplicate and host32 the
  // first new alias beyond the limit.
  for (int i = 0; i < 32; ++i) {
    ASSERT_EQ(desk.call("add_remote_host", host("host" + std::to_string(i))),
              InvokeResult::resolved(nullptr));
  }
  EXPECT_EQ(desk.call("add_remote_host", host("host7")),
            rejected(routing("This alias is already in the list.",
                             "Check the existing row instead of adding it again.")));
  EXPECT_EQ(desk.call("add_remote_host", host("host32")),
            rejected(routing("Remove a host before adding another (limit 32).",
                             "Remove a host you no longer use, then add this one.")));
  // Neither refusal added a host or pushed one out.
  EXPECT_EQ(hosts(desk.snapshot()).size(), 32u);
}

TEST(RemoteHostCommands, CheckSweepAndRemoveAListedHostOnly) {
  DropCommandDesk desk;
  ASSERT_EQ(desk.call("add_remote_host", host("build")), InvokeResult::resolved(nullptr));
  // Nothing plays the check lane, so the first check stays in flight.
  EXPECT_EQ(desk.call("check_remote_host", host("build")), InvokeResult::resolved("started"));
  // A second check while one is in flight is no error: it resolves with another word, so the page
  // can tell that no new check began.
  EXPECT_EQ(desk.call("check_remote_host", host("build")),
            InvokeResult::resolved("alreadyChecking"));
  // A sweep, unlike a check, gives the same answer when repeated, and the check still in flight
  // does not hold it back.
  EXPECT_EQ(desk.call("sweep_remote_host", host("build")), InvokeResult::resolved(nullptr));
  EXPECT_EQ(desk.call("sweep_remote_host", host("build")), InvokeResult::resolved(nullptr));
  // Removal does not wait for the check in flight either.
  EXPECT_EQ(desk.call("remove_remote_host", host("build")), InvokeResult::resolved(nullptr));
  EXPECT_TRUE(hosts(desk.snapshot()).empty());
  // Once the host is gone, the three commands that need a listed host share this one refusal.
  // Removing it a second time is therefore an error, not a silent success.
  const auto gone = rejected(routing("This SSH host is no longer in the list.",
                                     "Add the host again if you still want to use it."));
  for (const char* command : {"remove_remote_host", "check_remote_host", "sweep_remote_host"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(desk.call(command, host("build")), gone);
  }
  // The alias is required and must be text; the label may be null but not a number.
  for (const char* arguments : {R"({})", R"({"alias":7})", R"({"alias":"x","label":3})"}) {
    SCOPED_TRACE(arguments);
    const InvokeResult reply = desk.call("add_remote_host", parsed(arguments));
    // Malformed arguments are rejected with a plain text value. The wording is left open here, and
    // the value is printed if it turns out not to be text.
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
  }
}

// Only the keys the page names change; the hosts, the prompt library, the capture
// retention and the first-use notices are never taken from a page.
TEST(UpdateSettings, TakesOnlyTheNamedKeysThatAPageMayChange) {
  core::Settings start;
  // The run starts with a listed host, so that the empty remoteHosts sent below would show if it
  // were taken.
  start.remote_hosts.push_back(
      core::RemoteHostConfig{"build", "Build box", "2026-01-01T00:00:00.000+00:00"});
  DropCommandDesk desk(testing::with_settings(start));
  const core::Settings before = desk.snapshot().settings;
  // Every value here is meant to differ from the current one, so a key wrongly taken shows up.
  // Appearance is sent but not named among the changed keys, which tests the other half of the
  // rule.
  const support::Json incoming = parsed(R"({
    "vimMode": true, "appearance": "light", "remoteHosts": [], "retentionDays": 30,
    "promptLibrary": {"templates": [{"id": 1, "name": "Mine", "body": "{image_path}"}],
                      "slots": []}})");
  // Of the six names, vimMode alone may take effect. Four belong to settings a page may not
  // change, and noSuchKey is no setting at all; they are passed over without failing the call.
  const support::Json update =
      support::Json::object({{"settings", incoming},
                             {"changedKeys",
                              {"vimMode", "remoteHosts", "promptLibrary", "retentionDays",
                               "firstUseNoticesShown", "noSuchKey"}}});
  // Empties the log, so that the check at the end sees the messages of this one call.
  desk.tap().take();
  EXPECT_EQ(desk.call("update_settings", update), InvokeResult::resolved(nullptr));
  // The expected settings are the earlier ones with one field changed. Comparing the whole JSON
  // catches a change to any other field that it holds, without listing them.
  core::Settings expected = before;
  expected.vim_mode = true;
  EXPECT_EQ(desk.snapshot().settings.to_json(), expected.to_json());
  EXPECT_EQ(desk.tap().take(), SentLog{"update settings"});
}

TEST(UpdateSettings, SavesAndPublishesWithNoChangedKeyAndNeedsTheList) {
  DropCommandDesk desk;
  const auto saved = desk.data_dir() / "settings.json";
  // With the old file gone, finding one later proves that this call led to a save. Removing a file
  // that does not exist is no error here.
  std::filesystem::remove(saved);
  const std::uint64_t revision = desk.snapshot().revision;
  // The settings carry vimMode true but the list names no key, so the value must stay false. The
  // call still counts as an update: the revision rises and the file is written.
  EXPECT_EQ(
      desk.call("update_settings", parsed(R"({"settings":{"vimMode":true},"changedKeys":[]})")),
      InvokeResult::resolved(nullptr));
  EXPECT_GT(desk.snapshot().revision, revision);
  EXPECT_FALSE(desk.snapshot().settings.vim_mode);
  // The file is not expected to be there as soon as the call returns, so the test polls: 500 tries
  // of 10 ms, about 5 seconds at most. It leaves the loop early once the file exists.
  for (int i = 0; i < 500 && !std::filesystem::exists(saved); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(saved)) << "settings.json was not saved";

  // Drops the message of the accepted update, so that the empty log expected at the end speaks for
  // the three malformed calls alone.
  desk.tap().take();
  // The three ways to be malformed: no list of changed keys, a string in place of the list, and a
  // named key whose value has the wrong type.
  for (const char* arguments : {R"({"settings":{"vimMode":true}})",
                                R"({"settings":{"vimMode":true},"changedKeys":"vimMode"})",
                                R"({"settings":{"vimMode":1},"changedKeys":["vimMode"]})"}) {
    SCOPED_TRACE(arguments);
    const InvokeResult reply = desk.call("update_settings", parsed(arguments));
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(reply.value.is_string()) << reply.value.dump();
  }
  // The malformed updates were turned down before anything was sent to the core.
  EXPECT_EQ(desk.tap().take(), SentLog{});
}

// A stand-in permission lane answers every inspection the recheck asks for.
TEST(RecheckPermissions, ReachesAllFiveRequirementsThroughThePermissionLane) {
  DropCommandDesk desk;
  EXPECT_EQ(desk.call("recheck_permissions", support::Json::object()),
            InvokeResult::resolved(nullptr));
  std::vector<core::PermissionRequirement> inspected;
  // try_receive does not wait, so the loop ends the first time the lane is found empty. The next
  // request must already be queued by the time the report before it has been answered.
  while (auto request = desk.ports().permission->try_receive()) {
    EXPECT_EQ(request->kind, core::PermissionRequestKind::Inspect);
    inspected.push_back(request->requirement);
    // The report carries back the token, sequence, requirement and kind of the request it answers.
    // Each one must change the core's state; a report that changes nothing stops the test here.
    ASSERT_EQ(desk.core().report_permission(
                  core::PermissionReport{request->token, request->sequence, request->requirement,
                                         request->kind, core::PermissionObservation::Granted}),
              core::PermissionReportApply::Changed);
  }
  using core::PermissionRequirement;
  // Comparing vectors checks the order as well as the members, and a requirement inspected twice
  // would fail too.
  EXPECT_EQ(
      inspected,
      (std::vector<PermissionRequirement>{
          PermissionRequirement::Iterm2Automation, PermissionRequirement::TerminalAutomation,
          PermissionRequirement::GhosttyAutomation, PermissionRequirement::GhosttyAccessibility,
          PermissionRequirement::GhosttyPostEvent}));
  // Reads the result from the snapshot, which is what shows that the five reports were applied and
  // not merely received.
  for (const auto& entry : desk.snapshot().permissions) {
    EXPECT_EQ(entry.state, core::PermissionState::Granted);
  }
}

TEST(AnswerPermissionPrompt, AnswersOnlyFromTheOnboardingWindow) {
  DropCommandDesk desk;
  const auto requirement = core::PermissionRequirement::GhosttyAutomation;
  // Asking for a ticket makes the core open the prompt that the rest of the test answers.
  ASSERT_TRUE(desk.core().request_permission_ticket(requirement).has_value());
  // Takes a fresh snapshot on each call, so later checks see the state of that moment. The plain
  // auto return makes a copy of the entry, which outlives the temporary snapshot.
  const auto entry = [&] { return desk.snapshot().permissions.get(requirement); };
  ASSERT_TRUE(entry().prompt.has_value()) << "the ticket opened no prompt";
  const std::string id = entry().prompt->id;
  // Clears what the ticket request put in the log, leaving it to the answers that follow.
  desk.tap().take();

  const support::Json decline = support::Json::object({{"promptId", id}, {"allow", false}});
  // The wrong window gets the same null answer as the right one, so the reply alone would not show
  // the difference. The empty log and the prompt that is still open do.
  EXPECT_EQ(desk.call_from("settings", "answer_permission_prompt", decline),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(desk.tap().take(), SentLog{});
  EXPECT_TRUE(entry().prompt.has_value());

  // Read after the ignored answer and just before the unknown id, so that the comparison covers
  // that one call.
  const std::uint64_t revision = desk.snapshot().revision;
  const support::Json unknown =
      support::Json::object({{"promptId", "permission-prompt-999"}, {"allow", false}});
  // An unknown id from the right window does go to the core, as the log below shows. The core
  // leaves its state alone and the page still gets null, not an error.
  EXPECT_EQ(desk.call_from("onboarding", "answer_permission_prompt", unknown),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(desk.snapshot().revision, revision) << "an unknown prompt changes nothing";

  EXPECT_EQ(desk.call_from("onboarding", "answer_permission_prompt", decline),
            InvokeResult::resolved(nullptr));
  // The log was last emptied after the settings window's call, so it holds the two answers from
  // onboarding in the order they were sent.
  EXPECT_EQ(desk.tap().take(), (SentLog{"decline permission-prompt-999", "decline " + id}));
  EXPECT_FALSE(entry().prompt.has_value());
  // A decline both closes the prompt and is remembered as the user's own choice.
  EXPECT_EQ(entry().state, core::PermissionState::UserDeclined);
}

// Without its data folder the run holds a change for this session only: every page
// that asked for one is told that it is not kept, and why, never that it is done.
TEST(ChangesWithoutTheDataFolder, AreAnsweredAsNotKeptWithWhy) {
  const std::string why =
      "The folder /home/me/.local on the way to /home/me/.local/share/tarnwick may be written "
      "by the other accounts of its group staff. Take the write permission from the other "
      "accounts (chmod go-w /home/me/.local), or keep the data folder elsewhere.";
  testing::DeskOptions options;
  // Sets the refusal before the desk is built, so the run lacks its data folder from the start.
  // The same text must come back word for word in the replies below.
  options.data_folder_refused = why;
  DropCommandDesk desk(std::move(options));
  // A session has to be listed first, as three of the commands below name one by its key. at(0)
  // throws if the list came back empty.
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  // Adds the session key to arguments written as JSON text, where the key object could not be
  // spelled out.
  const auto with_key = [&](support::Json arguments) {
    arguments["key"] = key.to_json();
    return arguments;
  };
  // Builds the whole expected error. Only the category and the opening words vary: "Your change
  // is" becomes "Your change is not kept: ...", and the user action is the reason followed by
  // fixed advice.
  const auto not_kept = [&](shell::AppErrorCategory category, const std::string& what) {
    return rejected(shell::AppError{
        category,
        what + " not kept: Tarnwick does not use its data folder, so it saves nothing this "
               "session.",
        why + " Then start Tarnwick again; until then, a change lasts only while Tarnwick "
              "runs."});
  };
  // A save the command hands over is told as a storage error; one the core makes for a
  // request it may refuse, as the core's refusal, as any other.
  constexpr auto kStorage = shell::AppErrorCategory::Storage;
  constexpr auto kRefused = shell::AppErrorCategory::Routing;
  struct Case {
    const char* command;
    support::Json arguments;
    shell::AppErrorCategory category;
    std::string what;
  };
  // The rows run in order on one desk. Removing "build" gets the not-kept answer because the row
  // before it did add the host for this run, although it was answered as not kept; without that
  // host the core would refuse it as no longer listed.
  const Case cases[] = {
      {"update_settings", parsed(R"({"settings":{"vimMode":true},"changedKeys":["vimMode"]})"),
       kStorage, "Your change is"},
      {"set_session_agent", support::Json::object({{"key", key.to_json()}, {"agent", "codex"}}),
       kStorage, "Your agent choice is"},
      {"clear_session_agent", support::Json::object({{"key", key.to_json()}}), kStorage,
       "Your agent choice is"},
      {"add_remote_host", parsed(R"({"alias":"build"})"), kRefused, "Your change is"},
      {"remove_remote_host", parsed(R"({"alias":"build"})"), kRefused, "Your change is"},
      {"edit_prompt_library",
       parsed(R"({"edit":{"kind":"create","name":"Review","body":"{image_path}"}})"), kRefused,
       "Your change is"},
      {"assign_session_slot", with_key(parsed(R"({"shortcut":4})")), kRefused,
       "The session shortcut is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(desk.call(c.command, c.arguments), not_kept(c.category, c.what));
  }
  // Screenshot retention, longer or shorter, planned or done, is not changed: without the
  // data folder there are no screenshots to keep or delete. A deletion of Recent Drops
  // says why it could not start.
  const std::string then = why + " Then start Tarnwick again.";
  const InvokeResult retention = rejected(history::refusal(
      "Screenshot retention was not changed: Tarnwick does not use its data folder, so it "
      "keeps no screenshots this session.",
      then));
  // Differs from the retention answer in its message alone: it speaks of a deletion that did not
  // start, while the advice is shared.
  const InvokeResult deletion = rejected(history::refusal(
      "Tarnwick could not start the deletion: it does not use its data folder this session. "
      "Nothing was deleted.",
      then));
  // The retention in force is 7 days, as the check near the end confirms. Going to 14 or to 3 is
  // refused in the same words, and planning the shorter one is answered like doing it. Only the
  // request for all Drops gets the deletion answer.
  const struct {
    const char* why;
    const char* command;
    const char* request;
    InvokeResult answer;
  } deletions[] = {
      {"longer", "delete_history", R"({"kind":"retention","days":14,"from":7})", retention},
      {"shorter, planned", "plan_history_deletion", R"({"kind":"retention","days":3,"from":7})",
       retention},
      {"shorter", "delete_history", R"({"kind":"retention","days":3,"from":7})", retention},
      {"every Drop", "delete_history", R"({"kind":"all"})", deletion},
  };
  for (const auto& d : deletions) {
    SCOPED_TRACE(d.why);
    EXPECT_EQ(desk.call(d.command, support::Json::object({{"request", parsed(d.request)}})),
              d.answer);
  }
  // Nor can an image be imported, for the same reason.
  EXPECT_EQ(desk.call("import_image_files",
                      parsed(R"({"expectedDropId":"drop-1","paths":["/tmp/a.png"]})")),
            rejected(shell::AppError{shell::AppErrorCategory::Storage,
                                     "Image storage is unavailable in this Tarnwick run: Tarnwick "
                                     "does not use its data folder, where it keeps images.",
                                     then}));
  // The changes hold in this run, the retention excepted; the health list holds the one
  // entry of their one cause, the refused data folder, which says why.
  const core::AppSnapshot shown = desk.snapshot();
  // Set by the first row of the cases above: not kept on disk, but in force for this run.
  EXPECT_TRUE(shown.settings.vim_mode);
  // Still the 7 days of the start, neither the 14 nor the 3 that were asked for.
  EXPECT_EQ(shown.settings.retention_days.days, 7u);
  ASSERT_EQ(shown.session_slots.size(), 1u);
  // The shortcut 4 from the last row of the cases was assigned, although its reply was an error.
  EXPECT_EQ(shown.session_slots[0].slot.value(), 4);
  ASSERT_EQ(shown.health.size(), 1u);
  EXPECT_EQ(shown.health[0].kind, core::HealthKind::StorageUnavailable);
  // The health entry gives the same reason as the replies but closes with its own advice, so the
  // two texts are compared separately.
  EXPECT_EQ(shown.health[0].user_action,
            why + " Your existing files are untouched; start Tarnwick again then.");
}

// The data folder removed while the run goes on: the change whose save would find it gone
// is answered as not kept already, and so is every change after it; the failed saves are
// one health entry.
TEST(ChangesAfterTheDataFolderWasRemoved, AreAnsweredAsNotKeptWithWhy) {
  // This desk starts with a working data folder, so what is tested is its loss during the run and
  // not a refusal at the start.
  DropCommandDesk desk;
  const core::SessionKey key = desk.list({testing::tmux_row("%1")}).at(0);
  // Done after the session is listed and before the first change, so the first save to meet the
  // missing folder is the one that change asks for.
  std::filesystem::remove_all(desk.data_dir());
  // Takes no category, unlike the helper in the test before: the two commands used here both
  // answer with a storage error. The reason names the removal instead of the folder's permissions.
  const auto not_kept = [](const std::string& what) {
    return rejected(shell::AppError{
        shell::AppErrorCategory::Storage,
        what + " not kept: Tarnwick does not use its data folder, so it saves nothing this "
               "session.",
        "The data folder was removed while Tarnwick was running, and Tarnwick makes it anew "
        "only when it starts. Then start Tarnwick again; until then, a change lasts only while "
        "Tarnwick runs."});
  };
  const support::Json vim = parsed(R"({"settings":{"vimMode":true},"changedKeys":["vimMode"]})");
  // No failed save has been waited for at this point, so the very first answer must already tell
  // that the folder is gone.
  EXPECT_EQ(desk.call("update_settings", vim), not_kept("Your change is"));
  // Once the save has found the folder gone, the core itself answers so.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for the failed save to appear as a health entry, looking every 20 ms for up to 30
  // seconds. If it never comes, the loop still ends and the size check on the health list below
  // fails.
  while (desk.snapshot().health.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The same call as before the wait must get the same words, so the page cannot tell whether the
  // loss was found before or after the save failed.
  EXPECT_EQ(desk.call("update_settings", vim), not_kept("Your change is"));
  // A different command shows that the answer is not tied to settings; only the opening words
  // change.
  EXPECT_EQ(desk.call("set_session_agent",
                      support::Json::object({{"key", key.to_json()}, {"agent", "codex"}})),
            not_kept("Your agent choice is"));
  const core::AppSnapshot shown = desk.snapshot();
  // The change was answered as not kept twice, yet it holds for as long as this run lasts.
  EXPECT_TRUE(shown.settings.vim_mode);
  // Three changes were made without the folder and one entry stands for them all. The size is
  // asserted first because the next check reads element 0.
  ASSERT_EQ(shown.health.size(), 1u);
  EXPECT_EQ(shown.health[0].message,
            "the data folder was removed while Tarnwick was running, so nothing is saved until "
            "Tarnwick starts again and makes it anew");
}

}  // namespace
}  // namespace tarnwick::commands
