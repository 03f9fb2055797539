// The three target designation commands through the application's dispatcher, with the
// real core actor, storage worker and capture store: which session each settles on,
// the refusals of remembered targets and shortcuts before anything is prepared, and the
// answer of a command that comes before start-up has ended.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/drop_command_desk.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;
using testing::DropCommandDesk;
using testing::rejected;
using testing::SentLog;

const shell::AppError kLastUnavailable{
    shell::AppErrorCategory::Routing,
    "Tarnwick did not send to the last session: it is not available right now.",
    "Press Enter to finish this Drop on the selected session."};

shell::AppError slot_unavailable(int n) {
  const std::string slot = std::to_string(n);
  return {shell::AppErrorCategory::Routing,
          "Tarnwick did not use session shortcut ⌘" + slot +
              ": its session is not available right now.",
          "Press ⇧⌘" + slot + " on a listed session to assign this shortcut again."};
}

// Two tmux panes listed, a Drop delivered to the first (the last successful target) and
// the first assigned to shortcut 3; a new Drop of one capture waits for its target.
struct Remembered {
  DropCommandDesk desk;
  testing::Row first = testing::tmux_row("%1");
  testing::Row second = testing::tmux_row("%2");
  core::SessionKey key;
  core::SessionKey other;
  std::string drop_id;

  Remembered() {
    const auto keys = desk.list({first, second});
    key = keys.at(0);
    other = keys.at(1);
    desk.begin_drop({desk.add_capture()});
    EXPECT_TRUE(desk.core()
                    .select_drop_target_with_intent_for_drop(
                        core::DropIntent::AttachOnly, key, core::DropContext{}, std::nullopt,
                        desk.clock().now(), desk.clock().monotonic_now())
                    .has_value());
    EXPECT_TRUE(desk.deliver(std::get<core::SessionFact>(first.fact)));
    const auto assigned =
        desk.core().assign_session_slot(core::SlotNumber::try_from(3).value(), key, std::nullopt);
    EXPECT_TRUE(assigned && assigned->has_value());
    drop_id = desk.begin_drop({desk.add_capture()});
    desk.tap().take();
  }

  support::Json ask(std::optional<core::SessionKey> expected) const {
    support::Json args = support::Json::object();
    args["expectedDropId"] = drop_id;
    args["expectedKey"] = expected ? expected->to_json() : support::Json(nullptr);
    return args;
  }
};

TEST(DesignationCommands, ARememberedTargetIsUsedForTheKeyThePageShowed) {
  Remembered r;
  ASSERT_EQ(r.desk.snapshot().last_successful_target->resolution,
            core::TargetResolution::valid(r.key));
  EXPECT_EQ(r.desk.call("select_last_successful_target", r.ask(r.key)),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(r.desk.tap().take(), (SentLog{"snapshot", "screen reader off", "select last"}));
  EXPECT_EQ(r.desk.tap().last_correlation()->drop_id, r.drop_id);
  ASSERT_TRUE(r.desk.core().cancel_drop_if(r.drop_id, r.desk.clock().now()).value_or(false));

  r.drop_id = r.desk.begin_drop({r.desk.add_capture()});
  r.desk.tap().take();
  support::Json args = r.ask(r.key);
  args["shortcut"] = 3u;
  EXPECT_EQ(r.desk.call("select_session_slot_target", args), InvokeResult::resolved(nullptr));
  EXPECT_EQ(r.desk.tap().take(), (SentLog{"snapshot", "screen reader off", "select slot 3"}));
}

// Refused from the snapshot alone: nothing is resolved, prepared or selected.
TEST(DesignationCommands, RememberedTargetsAreRefusedUnlessTheyResolveToTheExpectedKey) {
  Remembered r;
  core::SessionKey older = r.key;
  older.generation += 1;
  struct Case {
    const char* why;
    std::optional<core::SessionKey> expected;
    int shortcut;  // 0: the last successful target
    shell::AppError error;
  };
  const Case cases[] = {
      {"no expected key, though the last target is valid", std::nullopt, 0, kLastUnavailable},
      {"another session", r.other, 0, kLastUnavailable},
      {"another generation of the same session", older, 0, kLastUnavailable},
      {"no expected key for a valid slot", std::nullopt, 3, slot_unavailable(3)},
      {"another generation for the slot", older, 3, slot_unavailable(3)},
      {"an empty slot", r.key, 4, slot_unavailable(4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    support::Json args = r.ask(c.expected);
    if (c.shortcut != 0) args["shortcut"] = static_cast<unsigned>(c.shortcut);
    const char* command =
        c.shortcut == 0 ? "select_last_successful_target" : "select_session_slot_target";
    EXPECT_EQ(r.desk.call(command, args), rejected(c.error));
    EXPECT_EQ(r.desk.tap().take(), (SentLog{"snapshot"}));
  }

  // The session gone from the list: both remembered targets stop resolving valid.
  r.desk.list({r.second});
  EXPECT_EQ(r.desk.call("select_last_successful_target", r.ask(r.key)), rejected(kLastUnavailable));
  support::Json args = r.ask(r.key);
  args["shortcut"] = 3u;
  EXPECT_EQ(r.desk.call("select_session_slot_target", args), rejected(slot_unavailable(3)));
  EXPECT_EQ(r.desk.tap().take(), (SentLog{"snapshot", "snapshot"}));
}

// Restored from disk, a remembered target shows stale until chosen again in this run,
// even when its session is listed.
TEST(DesignationCommands, RestoredRememberedTargetsAreRefused) {
  core::SessionKey key;
  {
    DropCommandDesk first;
    key = first.list({testing::tmux_row("%1")}).at(0);
  }
  const core::LastTargetRecord record{core::TargetDescriptor{key, {}}, core::TargetDisplay{}};
  testing::DeskOptions options;
  options.last_target = record;
  options.session_slots = {core::SessionSlotRecord{core::SlotNumber::try_from(5).value(), record}};
  DropCommandDesk desk(std::move(options));
  ASSERT_EQ(desk.list({testing::tmux_row("%1")}).at(0), key);
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  desk.tap().take();
  support::Json args =
      support::Json::object({{"expectedDropId", drop_id}, {"expectedKey", key.to_json()}});
  EXPECT_EQ(desk.call("select_last_successful_target", args), rejected(kLastUnavailable));
  args["shortcut"] = 5u;
  EXPECT_EQ(desk.call("select_session_slot_target", args), rejected(slot_unavailable(5)));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "snapshot"}));
}

TEST(SelectSessionSlotTarget, AShortcutOutsideOneToNineIsRefusedBeforeTheCoreIsAsked) {
  DropCommandDesk desk;
  for (unsigned shortcut : {0u, 10u, 255u}) {
    SCOPED_TRACE(shortcut);
    support::Json args = support::Json::object(
        {{"expectedDropId", "drop-1"}, {"shortcut", shortcut}, {"expectedKey", nullptr}});
    EXPECT_EQ(desk.call("select_session_slot_target", args),
              rejected(shell::AppError{
                  shell::AppErrorCategory::Routing,
                  "Tarnwick has no session shortcut " + std::to_string(shortcut) + ".",
                  "Use ⌘1 to ⌘9."}));
  }
  // Outside a byte, the value is not a shortcut at all.
  for (const support::Json& shortcut : {support::Json(256u), support::Json(-1)}) {
    SCOPED_TRACE(shortcut.dump());
    const InvokeResult reply =
        desk.call("select_session_slot_target",
                  support::Json::object({{"expectedDropId", "drop-1"}, {"shortcut", shortcut}}));
    ASSERT_TRUE(!reply.ok && reply.value.is_string()) << reply.value.dump();
    EXPECT_THAT(reply.value.get<std::string>(),
                ::testing::StartsWith("invalid args `shortcut` for command "
                                      "`select_session_slot_target`"));
  }
  EXPECT_TRUE(desk.tap().take().empty());
}

TEST(SelectDropTarget, WithoutAnIntentTheTextIsOnlyTyped) {
  DropCommandDesk desk;
  const auto key = desk.list({testing::tmux_row("%1")}).at(0);
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  support::Json args = support::Json::object({{"key", key.to_json()}, {"expectedDropId", drop_id}});
  for (const support::Json& intent :
       {support::Json(), support::Json(nullptr), support::Json("attachOnly")}) {
    SCOPED_TRACE(intent.dump());
    support::Json call = args;
    if (!intent.is_discarded()) call["intent"] = intent;
    desk.call("select_drop_target", call);
    EXPECT_THAT(desk.tap().take(), ::testing::Contains("select attachOnly"));
  }
  args["intent"] = "attachAndSend";
  desk.call("select_drop_target", args);
  EXPECT_THAT(desk.tap().take(), ::testing::Contains("select attachAndSend"));
  args["intent"] = "attach";
  const InvokeResult reply = desk.call("select_drop_target", args);
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.value.is_string());
  EXPECT_TRUE(desk.tap().take().empty());
}

// A core that refuses the choice: its error converted for the page.
TEST(SelectDropTarget, TheCoresRefusalIsConverted) {
  DropCommandDesk desk;
  const auto key = desk.list({testing::tmux_row("%1")}).at(0);
  const std::string drop_id = desk.begin_drop({desk.add_capture()});
  support::Json args = support::Json::object({{"key", key.to_json()}, {"expectedDropId", drop_id}});
  ASSERT_EQ(desk.call("select_drop_target", args), InvokeResult::resolved(nullptr));
  EXPECT_EQ(desk.call("select_drop_target", args),
            rejected(shell::AppError{shell::AppErrorCategory::Discovery,
                                     "This drop already has a target. Cancel it and start again "
                                     "if you want to send the capture somewhere else.",
                                     std::string(shell::kStaleUserAction)}));
}

// Before start-up has put the core under management, a command that needs it answers
// that Tarnwick is still starting, as an error the page shows; once start-up is over, a
// command needing what this run could not set up (the capture session) says so. No
// answer names a type of the program.
TEST(DropCommands, BeforeStartUpHasEndedACommandAnswersThatTarnwickIsStillStarting) {
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  shell::CommandDispatcher dispatcher(std::move(bodies));
  platform::window_shell::FakeShellOptions options;
  options.hooks.invoke = dispatcher.handler();
  platform::window_shell::FakeAppHandle app(std::move(options));
  const support::Json starting = shell::AppError::still_starting().to_json();
  EXPECT_EQ(starting, *support::parse_json(
                          R"({"category":"routing","message":"Tarnwick is still starting, so it )"
                          R"(did not receive this request.","userAction":"Wait a moment and try )"
                          R"(again."})"));
  for (const char* command :
       {"get_snapshot", "cancel_browse", "decline_drop", "confirm_drop", "retarget_drop",
        "cancel_drop", "dismiss_toast", "select_drop_target", "select_last_successful_target",
        "select_session_slot_target", "copy_capture_path", "copy_toast_command",
        "reveal_capture_in_finder", "get_capture_preview"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(app.invoke_and_wait("hud", command, support::Json::object()),
              InvokeResult::rejected(starting));
  }
  // One of the commands that otherwise fail with plain text: the same object.
  EXPECT_EQ(app.invoke_and_wait("hud", "update_action",
                                *support::parse_json(R"({"offerId":1,"install":false})")),
            InvokeResult::rejected(starting));

  // The core is there and start-up is over, but this run has no capture session.
  auto queue = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  app.manage(core::CoreHandle(queue));
  const support::Json not_set_up = shell::AppError::not_set_up().to_json();
  for (const char* command : {"copy_capture_path", "copy_toast_command", "reveal_capture_in_finder",
                              "get_capture_preview"}) {
    SCOPED_TRACE(command);
    const InvokeResult reply = app.invoke_and_wait("hud", command, support::Json::object());
    EXPECT_EQ(reply, InvokeResult::rejected(not_set_up)) << reply.value.dump();
    EXPECT_EQ(reply.value.dump().find("tarnwick::"), std::string::npos);
  }
  queue->close();
}

}  // namespace
}  // namespace tarnwick::commands
