/*
 * Checks the command table and the dispatcher, the latter both through a fake shell and by calling
 * dispatch directly. The table tests pin the names, kinds and rejection styles and hold the
 * registered bodies against them. The dispatch tests bind real command names to small bodies that
 * count their acts and note the thread they ran on, so a test can tell whether, how often and
 * where a command ran. Those counters are locals of each test, captured by reference, and must
 * outlive the calls.
 */
#include "src/shell/command_dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "support/concurrency/no_new_threads.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::shell {
namespace {

using platform::window_shell::FakeAppHandle;
using platform::window_shell::FakeShellOptions;
using platform::window_shell::InvokeResult;

// The text must be valid JSON, as the parse result is dereferenced without a check.
support::Json parsed(std::string_view text) { return *support::parse_json(text); }

// Pins the table's contents, so adding, removing or reclassifying a command means changing the
// numbers and sets here as well.
TEST(CommandTableTest, SixtyThreeNamesOfWhichNineAreImmediate) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 63u);
  std::set<std::string_view> names;
  std::set<std::string_view> immediate;
  std::set<std::string_view> text;
  for (const auto& entry : table) {
    names.insert(entry.name);
    if (entry.kind == CommandKind::Immediate) immediate.insert(entry.name);
    if (entry.rejects_with_text) text.insert(entry.name);
    // Snake case, 11 to 30 bytes, and never 28.
    EXPECT_GE(entry.name.size(), 11u) << entry.name;
    EXPECT_LE(entry.name.size(), 30u) << entry.name;
    EXPECT_NE(entry.name.size(), 28u) << entry.name;
    EXPECT_EQ(entry.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"),
              std::string_view::npos)
        << entry.name;
  }
  // With 63 rows and 63 distinct names, no name occurs twice; a duplicate would shrink the set to
  // 62.
  EXPECT_EQ(names.size(), 63u);
  // Whole sets are compared, so an extra immediate command fails here just as a lost one does.
  EXPECT_EQ(immediate, (std::set<std::string_view>{
                           "get_telemetry_disclosure", "check_prompt_template",
                           "open_donation_page", "open_feedback_mail", "report_browse_seat_blocked",
                           "log_hud_a11y_product_trial_key", "open_permission_settings",
                           "spike_hud_a11y_log", "spike_hud_a11y_dismiss"}));
  EXPECT_EQ(text, (std::set<std::string_view>{"update_action", "reveal_backup_in_finder",
                                              "spike_hud_a11y_log", "spike_hud_a11y_dismiss"}));
}

// Every body the command layer registers is a name of the table, of the table's kind,
// registered in the table's order.
TEST(CommandTableTest, RegisteredBodiesMatchTheTable) {
  CommandBodies bodies;
  register_commands(bodies);
  // The loop walks the registered bodies and not the table, so a table name without a body does
  // not fail this test.
  const CommandEntry* previous = nullptr;
  for (const auto& registered : bodies.registered()) {
    const CommandEntry* entry = find_command(registered.name);
    // This has to stop the test, because the entry is dereferenced on the next line.
    ASSERT_NE(entry, nullptr) << registered.name << " is not in the command table";
    EXPECT_EQ(entry->kind, registered.kind) << registered.name;
    if (previous != nullptr) {
      // Both pointers lead into the same table array, so comparing them compares row positions.
      // The strict comparison also fails when two registrations in a row resolve to the same row.
      EXPECT_LT(previous, entry) << registered.name << " is out of order";
    }
    previous = entry;
  }
}

// Each near miss differs from a real name in one way: letter case, a space or newline at an end, a
// missing or added ending, a prefix, or no text at all. A lookup that trimmed, folded case or
// matched prefixes would accept one of them.
TEST(CommandTableTest, OnlyWholeNamesMatch) {
  const char* near_misses[] = {"Get_snapshot",
                               "get_snapshot ",
                               " get_snapshot",
                               "get_snap",
                               "get_snapshot\n",
                               "get_snapshots",
                               "",
                               "plugin:get_snapshot"};
  for (const char* name : near_misses) EXPECT_EQ(find_command(name), nullptr) << name;
  // Shows that the name the near misses are built from does exist, and guards the dereference
  // below.
  ASSERT_NE(find_command("get_snapshot"), nullptr);
  EXPECT_EQ(find_command("get_snapshot")->kind, CommandKind::Asynchronous);
}

// Puts a dispatcher behind a fake shell, so that calls take the path from the shell's handler to
// the answer. The dispatcher is declared first because the constructor needs it to make the
// handler, and the app is therefore destroyed before it.
struct DispatchFixture {
  explicit DispatchFixture(CommandBodies bodies) : dispatcher(std::move(bodies)) {
    FakeShellOptions options;
    options.hooks.invoke = dispatcher.handler();
    app = std::make_unique<FakeAppHandle>(std::move(options));
  }
  // Blocks until the answer is there. The defaults stand for a call without arguments from the
  // window labelled "hud".
  InvokeResult call(const std::string& command, std::string_view args = "{}",
                    const std::string& window = "hud") {
    return app->invoke_and_wait(window, command, parsed(args));
  }

  CommandDispatcher dispatcher;
  std::unique_ptr<FakeAppHandle> app;
};

// A managed value a body reads.
struct StandInCore {
  int revision = 0;
};

// The bodies of the dispatch tests: a few real names bound to test bodies.
CommandBodies test_bodies(std::atomic<int>& acts, std::thread::id& act_thread) {
  CommandBodies bodies;
  // Both arguments are read before the act is returned, and a failed read leaves the body with its
  // error text, so the count in the act stays as it was. The act captures its own string of the
  // window label, because the input holds just a view of it.
  bodies.add("select_drop_target", CommandKind::Asynchronous,
             [&](const CommandInput& input) -> support::Result<CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(auto id, input.args.required<std::uint64_t>("expectedDropId"));
               TW_ASSIGN_OR_RETURN(auto note, input.args.optional<std::string>("note"));
               return [&, id, note, window = std::string(input.window)] {
                 ++acts;
                 // The id is a plain variable, not an atomic. It is written before the act returns
                 // its reply, and the tests that compare it do so after that reply has arrived.
                 act_thread = std::this_thread::get_id();
                 support::Json reply = support::Json::object();
                 reply["id"] = id;
                 reply["note"] = note ? support::Json(*note) : support::Json(nullptr);
                 reply["window"] = window;
                 return CommandReply::value(std::move(reply));
               };
             });
  // The slot is read as one byte, which gives the argument tests a range to cross: 255 passes,
  // while 256 and -1 fail during reading.
  bodies.add("assign_session_slot", CommandKind::Asynchronous,
             [&](const CommandInput& input) -> support::Result<CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(auto slot, input.args.required<std::uint8_t>("shortcut"));
               return [&, slot] {
                 ++acts;
                 return CommandReply::value(slot);
               };
             });
  bodies.add("report_browse_seat_blocked", CommandKind::Immediate,
             [&](const CommandInput&) -> support::Result<CommandAction, std::string> {
               return [&] {
                 ++acts;
                 act_thread = std::this_thread::get_id();
                 return CommandReply::null();
               };
             });
  // This body and the next reject from within the act, after the input was read, which is a
  // different path from an argument error. Neither of them touches the counter.
  bodies.add("cancel_drop", CommandKind::Asynchronous,
             [](const CommandInput&) -> support::Result<CommandAction, std::string> {
               return [] { return CommandReply::error(AppError::core_offline()); };
             });
  bodies.add("update_action", CommandKind::Asynchronous,
             [](const CommandInput&) -> support::Result<CommandAction, std::string> {
               return [] { return CommandReply::text("The update was withdrawn."); };
             });
  bodies.add("get_snapshot", CommandKind::Asynchronous,
             [&](const CommandInput& input) -> support::Result<CommandAction, std::string> {
               // The act keeps a pointer to the managed value, not a copy, so the value must stay
               // managed until the act has run.
               TW_ASSIGN_OR_RETURN(auto core, input.state<StandInCore>());
               return [core] { return CommandReply::value(core->revision); };
             });
  return bodies;
}

TEST(CommandDispatcherTest, RepliesArgumentsAndTheCallersWindow) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  DispatchFixture fixture(test_bodies(acts, act_thread));

  // u64 ids arrive exact; an optional key may be absent or null.
  EXPECT_EQ(
      fixture.call("select_drop_target", R"({"expectedDropId":18446744073709551615})"),
      InvokeResult::resolved(parsed(R"({"id":18446744073709551615,"note":null,"window":"hud"})")));
  EXPECT_EQ(fixture.call("select_drop_target", R"({"expectedDropId":7,"note":null})", "settings"),
            InvokeResult::resolved(parsed(R"({"id":7,"note":null,"window":"settings"})")));
  // The AppError has to arrive as its JSON object, whereas the next command's rejection arrives as
  // a bare string.
  EXPECT_EQ(fixture.call("cancel_drop"),
            InvokeResult::rejected(AppError::core_offline().to_json()));
  EXPECT_EQ(fixture.call("update_action"), InvokeResult::rejected("The update was withdrawn."));
  // Two of the four calls reach an act that counts, namely the two select_drop_target calls.
  EXPECT_EQ(acts.load(), 2);
}

TEST(CommandDispatcherTest, ArgumentErrorsNameKeyAndCommandAndRunNothing) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  DispatchFixture fixture(test_bodies(acts, act_thread));
  // One refused call: `why` labels a failure in the test output, `args` is the JSON sent, and
  // `error` is the whole text expected back.
  struct Case {
    const char* why;
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"absent", "select_drop_target", "{}",
       "invalid args `expectedDropId` for command `select_drop_target`: command "
       "select_drop_target missing required key expectedDropId"},
      {"null where required", "select_drop_target", R"({"expectedDropId":null})",
       "invalid args `expectedDropId` for command `select_drop_target`: invalid type: null, "
       "expected a non-negative integer at $.expectedDropId"},
      {"wrong type", "select_drop_target", R"({"expectedDropId":"7"})",
       "invalid args `expectedDropId` for command `select_drop_target`: invalid type: string "
       "\"7\", expected a non-negative integer at $.expectedDropId"},
      {"optional of the wrong type", "select_drop_target", R"({"expectedDropId":7,"note":3})",
       "invalid args `note` for command `select_drop_target`: invalid type: integer `3`, "
       "expected a string at $.note"},
      {"shortcut above a byte", "assign_session_slot", R"({"shortcut":256})",
       "invalid args `shortcut` for command `assign_session_slot`: invalid value: integer `256`, "
       "expected an integer of at most 255 at $.shortcut"},
      {"negative shortcut", "assign_session_slot", R"({"shortcut":-1})",
       "invalid args `shortcut` for command `assign_session_slot`: invalid value: integer `-1`, "
       "expected a non-negative integer at $.shortcut"},
  };
  // One app serves all rows, so a refused call must also leave the dispatcher able to take the
  // next one. In the fourth row the required id 7 is valid and the later note is not, which shows
  // that one good argument is not enough to start the act.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.why);
    auto reply = fixture.call(row.command, row.args);
    EXPECT_EQ(reply, InvokeResult::rejected(row.error)) << reply.value.dump();
  }
  // Checked before the call below, whose act raises the count to 1.
  EXPECT_EQ(acts.load(), 0);
  // The largest value a byte holds is accepted, the other side of the 256 row above.
  EXPECT_EQ(fixture.call("assign_session_slot", R"({"shortcut":255})"),
            InvokeResult::resolved(255));
}

// Managed state the body needs and does not find is answered as an AppError the page can
// show, never with the state's type name: still starting while the core is not managed,
// not set up once it is. A body that gets past a missing state it can do without keeps
// its own failure.
TEST(CommandDispatcherTest, MissingManagedStateIsAnsweredAsAnAppError) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  CommandBodies bodies = test_bodies(acts, act_thread);
  // Ignores the failed state() and then fails with its own text. The input has noted a missing
  // state by then, but the two texts differ, so the dispatcher must send this one unchanged.
  bodies.add("resolve_session", CommandKind::Asynchronous,
             [](const CommandInput& input) -> support::Result<CommandAction, std::string> {
               (void)input.state<StandInCore>();
               return support::unexpected(std::string("no session by that key"));
             });
  DispatchFixture fixture(std::move(bodies));

  // Neither the core handle nor StandInCore is managed yet. The missing core handle decides the
  // answer, although the body asked for the other type.
  const InvokeResult starting = fixture.call("get_snapshot");
  EXPECT_EQ(starting, InvokeResult::rejected(AppError::still_starting().to_json()));
  EXPECT_EQ(starting.value.dump().find("StandInCore"), std::string::npos);
  EXPECT_EQ(fixture.call("resolve_session"), InvokeResult::rejected("no session by that key"));
  EXPECT_EQ(acts.load(), 0);

  // The core handle marks the end of start-up.
  auto queue = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  // Managing the handle changes the answer even though StandInCore is still missing. Each call
  // gets a new CommandInput, so nothing noted for an earlier call carries over.
  fixture.app->manage(core::CoreHandle(queue));
  EXPECT_EQ(fixture.call("get_snapshot"), InvokeResult::rejected(AppError::not_set_up().to_json()));
  EXPECT_EQ(AppError::not_set_up().message,
            "Tarnwick could not set up what this request needs when it started.");

  // Now state() finds the value, and the act reads its revision, 41, through the pointer.
  fixture.app->manage(StandInCore{41});
  EXPECT_EQ(fixture.call("get_snapshot"), InvokeResult::resolved(41));
  queue->close();
}

TEST(CommandDispatcherTest, UnknownNamesAndNamesWithoutABodyAreNotHandled) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  CommandDispatcher dispatcher(test_bodies(acts, act_thread));
  FakeAppHandle bare;
  // The responder is left empty because both dispatches below return false before they would use
  // it.
  platform::window_shell::InvokeCall call{"get_snap", support::Json::object(), "hud", {}};
  EXPECT_FALSE(dispatcher.dispatch(bare, call));
  // The same call can be used again, since a dispatch that returns false does not move from it.
  // This name passes the table lookup and stops at the second one, among the bodies.
  call.command = "rescan_sessions";  // in the table, no body registered
  EXPECT_FALSE(dispatcher.dispatch(bare, call));

  DispatchFixture fixture(test_bodies(acts, act_thread));
  // Through the shell, a false return becomes the shell's own "not found" answer; the dispatcher
  // writes no such text. The page cannot tell an unknown name from one without a body.
  for (const char* name : {"Get_snapshot", "get_snapshot ", "get_snap", "rescan_sessions"}) {
    EXPECT_EQ(fixture.call(name),
              InvokeResult::rejected("command " + std::string(name) + " not found"));
  }
}

// Calls dispatch directly, so that this thread is the dispatching one and its id can be compared
// with the one the act noted.
TEST(CommandDispatcherTest, ImmediateBodiesRunInTheDispatchAsynchronousOnesOnTheirOwnTask) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  CommandDispatcher dispatcher(test_bodies(acts, act_thread));
  FakeAppHandle app;

  std::optional<InvokeResult> answer;
  platform::window_shell::InvokeCall immediate{
      "report_browse_seat_blocked", support::Json::object(), "hud",
      platform::window_shell::InvokeResponder(
          "report_browse_seat_blocked", [&](InvokeResult result) { answer = std::move(result); })};
  ASSERT_TRUE(dispatcher.dispatch(app, immediate));
  // Answered before dispatch returned, on the dispatching thread.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, InvokeResult::resolved(nullptr));
  EXPECT_EQ(act_thread, std::this_thread::get_id());

  auto [reply, receiver] = support::OneShot<InvokeResult>::make();
  // Held by a shared pointer, the sender lets the callback be copied while all copies still send
  // through the same one.
  auto sender = std::make_shared<decltype(reply)>(std::move(reply));
  platform::window_shell::InvokeCall later{
      "select_drop_target", parsed(R"({"expectedDropId":1})"), "hud",
      platform::window_shell::InvokeResponder("select_drop_target", [sender](InvokeResult result) {
        sender->send(std::move(result));
      })};
  ASSERT_TRUE(dispatcher.dispatch(app, later));
  // The wait must come before the thread id is read, because dispatch may return while the task is
  // still running.
  ASSERT_TRUE(receiver.wait().has_value());
  EXPECT_NE(act_thread, std::this_thread::get_id());
}

// A command that cannot get a thread is answered with an error the page shows, never with
// the shell's shutdown, and its body does not run.
TEST(CommandDispatcherTest, WithoutAThreadAnAsynchronousCommandIsAnsweredThatItDidNotRun) {
  std::atomic<int> acts{0};
  std::thread::id act_thread;
  CommandDispatcher dispatcher(test_bodies(acts, act_thread));
  FakeAppHandle app;  // no command thread has been started yet

  std::optional<InvokeResult> answer;
  platform::window_shell::InvokeCall call{
      "select_drop_target", parsed(R"({"expectedDropId":1})"), "hud",
      platform::window_shell::InvokeResponder(
          "select_drop_target", [&](InvokeResult result) { answer = std::move(result); })};
  {
    // The guard covers the dispatch alone. The app has no idle command thread to fall back on, so
    // start_task has to report that it got none. Dispatch still returns true, since the name has a
    // body and the call was answered.
    support::testing::NoNewThreads none;
    ASSERT_TRUE(dispatcher.dispatch(app, call));
  }
  // The refusal is answered on this thread before dispatch returns, so the plain optional can be
  // read without waiting.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, InvokeResult::rejected(AppError::no_thread().to_json()));
  EXPECT_EQ(acts.load(), 0);
}

}  // namespace
}  // namespace tarnwick::shell
