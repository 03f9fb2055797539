// Whole Drops into a real tmux pane running `cat`, driven as the pages drive them:
// through the shell's command dispatcher in front of the assembled back end.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/window_shell/invoke.hpp"
#include "src/shell/app_error.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/tmux_releases/tmux_on_path.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using platform::window_shell::InvokeResult;
using ::testing::HasSubstr;

// A tmux server with one pane is ready before each test, but the back end is not. A test calls
// start first, which fills in key_, then begin to open a Drop, and sends its choice through the
// dispatcher.
class WholeDropCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    auto server = harness_.start_discovered_server("inner", {"cat"});
    ASSERT_TRUE(server.has_value()) << server.error();
    socket_ = *server;
    ASSERT_TRUE(harness_.attach_client(socket_));
    pane_ = main_pane(socket_);
  }

  // Kept out of SetUp so that a test can pick its settings before the back end runs.
  void start(core::Settings settings = {}) {
    auto started = harness_.start(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto row = harness_.wait_for_session("tmux:inner:" + pane_);
    ASSERT_TRUE(row.has_value()) << "the scan never listed the pane";
    // The key is taken from the scanned row, so it carries the generation the back end itself gave
    // the session.
    key_ = row->key;
  }

  std::string screen() const {
    // The -J option joins wrapped rows, so a prompt longer than the pane is wide can still be
    // found as one string.
    return tarnwick::testing::without_trailing_blanks(
        tmux(socket_, {"capture-pane", "-p", "-J", "-t", pane_}).stdout);
  }
  std::string screen_showing(const std::string& text, int times = 1) const {
    // The namespace must be spelled out, as the plain name would find this member and hide the
    // free function.
    return whole_drop::screen_showing([this] { return screen(); }, text, times);
  }

  StartedDrop begin() {
    auto started = harness_.begin_drop();
    if (!started) {
      // The ASSERT macros return void and cannot be used in a function with a result, so a failure
      // is recorded here and an empty Drop is returned.
      ADD_FAILURE() << started.error();
      return {};
    }
    return *started;
  }

  support::Json choice(const std::string& drop_id, const char* intent) const {
    return support::Json::object(
        {{"key", key_.to_json()}, {"expectedDropId", drop_id}, {"intent", intent}});
  }

  // Tells only that no Drop is active any more, not how it ended; the tests read the outcome from
  // the screen and the history.
  bool settled() {
    return harness_.wait_for([](const core::AppSnapshot& s) { return !s.active_drop.has_value(); })
        .has_value();
  }

  // Declared before the harness, which is built on its path, so the folder is created first and
  // removed last.
  support::TestFolder folder_;
  // Deadlines ten times as long: tmux answering late on a busy machine fails no Drop.
  WholeDropHarness harness_{folder_.path(), 10};
  std::string socket_;
  std::string pane_;
  core::SessionKey key_;
};

TEST_F(WholeDropCommands, SelectDropTargetTypesTheStoredCapturesPath) {
  start();
  auto [id, path] = begin();
  ASSERT_EQ(harness_.invoke("select_drop_target", choice(id, "attachOnly")),
            InvokeResult::resolved(nullptr));
  ASSERT_TRUE(settled());
  EXPECT_THAT(screen_showing(built_in_prompt(path)), HasSubstr(built_in_prompt(path)));
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachOnly\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
}

TEST_F(WholeDropCommands, TheUnknownPauseIsAcceptedWithConfirmDropAndEnterIsPressed) {
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  start(settings);
  auto [id, path] = begin();
  ASSERT_EQ(harness_.invoke("select_drop_target", choice(id, "attachAndSend")),
            InvokeResult::resolved(nullptr));

  // cat is no agent, so the observation leaves the pane unknown and the core asks.
  std::string confirmation;
  // Polls up to 500 times with 20 ms between tries, so about ten seconds plus the time of the
  // calls. The snapshot is read through the dispatcher, which also covers the JSON a page would
  // get.
  for (int i = 0; i < 500 && confirmation.empty(); ++i) {
    const InvokeResult shown = harness_.invoke("get_snapshot", support::Json::object());
    ASSERT_TRUE(shown.ok);
    const support::Json& drop = shown.value.at("activeDrop");
    if (drop.is_object() && drop.at("confirmation").is_object()) {
      EXPECT_EQ(drop.at("confirmation").at("status"), "Unknown");
      // The id names this one pause, and confirm_drop has to be given it to answer the question.
      confirmation = drop.at("confirmation").at("id").get<std::string>();
    } else {
      std::this_thread::sleep_for(20ms);
    }
  }
  ASSERT_FALSE(confirmation.empty()) << "the Drop never paused";
  // Checked before confirming: nothing may reach the pane while the question is open.
  EXPECT_THAT(screen(), ::testing::Not(HasSubstr(path)));

  ASSERT_EQ(
      harness_.invoke("confirm_drop", support::Json::object({{"confirmationId", confirmation}})),
      InvokeResult::resolved(true));
  ASSERT_TRUE(settled());
  // cat echoes the submitted line: the text shows twice once Enter was pressed.
  EXPECT_THAT(screen_showing(built_in_prompt(path), 2),
              HasSubstr(built_in_prompt(path) + "\n" + built_in_prompt(path)));
  EXPECT_THAT(harness_.history_naming(id), HasSubstr("\"action\":\"attachAndSend\""));
}

// Remembered targets are settled from the snapshot before any image is looked at: the
// Drop's only image is gone, yet each refusal is the remembered target's own.
TEST_F(WholeDropCommands, RememberedTargetsAreRefusedBeforeAnyImageIsResolved) {
  start();
  // This Drop has to finish first, since it is what makes the session the last successful target.
  // With the slot assigned to the same session below, both remembered targets exist, and the
  // refusals that follow come from the key sent and not from an empty memory.
  auto first = begin();
  ASSERT_EQ(harness_.invoke("select_drop_target", choice(first.drop_id, "attachOnly")),
            InvokeResult::resolved(nullptr));
  ASSERT_TRUE(settled());
  const auto slot = core::SlotNumber::try_from(1).value();
  auto assigned = harness_.handle().assign_session_slot(slot, key_, std::nullopt);
  // Two layers are checked: that the call itself was answered, and that the answer holds a value.
  ASSERT_TRUE(assigned && assigned->has_value());

  auto [id, path] = begin();
  std::filesystem::remove(path);
  core::SessionKey other_generation = key_;
  // Differs from the real key in the generation alone, so a refusal shows that the same session id
  // is not enough.
  other_generation.generation += 1;
  const shell::AppError last{
      shell::AppErrorCategory::Routing,
      "Tarnwick did not send to the last session: it is not available right now.",
      "Press Enter to finish this Drop on the selected session."};
  const shell::AppError slot_one{
      shell::AppErrorCategory::Routing,
      "Tarnwick did not use session shortcut ⌘1: its session is not available right now.",
      "Press ⇧⌘1 on a listed session to assign this shortcut again."};
  // A shortcut of -1 leaves the argument out, for the command that takes none. Zero is sent on,
  // because the test uses it as a number outside the range.
  auto ask = [&](const char* command, const support::Json& expected, int shortcut) {
    support::Json args = support::Json::object({{"expectedDropId", id}, {"expectedKey", expected}});
    if (shortcut >= 0) args["shortcut"] = static_cast<unsigned>(shortcut);
    return harness_.invoke(command, args);
  };
  struct Case {
    const char* why;
    support::Json expected;
  };
  const Case cases[] = {{"no expected key", nullptr},
                        {"another generation", other_generation.to_json()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ask("select_last_successful_target", c.expected, -1),
              InvokeResult::rejected(last.to_json()));
    EXPECT_EQ(ask("select_session_slot_target", c.expected, 1),
              InvokeResult::rejected(slot_one.to_json()));
  }
  // The key is the right one here, so the shortcut number alone causes this refusal, and its
  // message differs from that of a slot whose session is unavailable.
  EXPECT_EQ(
      ask("select_session_slot_target", key_.to_json(), 0),
      InvokeResult::rejected(shell::AppError{shell::AppErrorCategory::Routing,
                                             "Tarnwick has no session shortcut 0.", "Use ⌘1 to ⌘9."}
                                 .to_json()));

  // A new process in the pane: the remembered target no longer is the session chosen.
  ASSERT_TRUE(tmux(socket_, {"respawn-pane", "-k", "-t", pane_, "cat"}).succeeded());
  // The refusals below depend on the scan having marked the target stale; asked earlier, the
  // commands could still be judged by the old snapshot.
  ASSERT_TRUE(harness_.wait_for(
      [](const core::AppSnapshot& s) {
        return s.last_successful_target &&
               s.last_successful_target->resolution.status == core::TargetResolution::Status::Stale;
      },
      30s))
      << "the scan never saw the new process";
  // The very key that was used for the successful Drop is now refused, with the same error as a
  // wrong key.
  EXPECT_EQ(ask("select_last_successful_target", key_.to_json(), -1),
            InvokeResult::rejected(last.to_json()));
  EXPECT_EQ(ask("select_session_slot_target", key_.to_json(), 1),
            InvokeResult::rejected(slot_one.to_json()));

  // No image was looked at: the core was never told the image is gone.
  const auto drop = harness_.wait_for([](const core::AppSnapshot&) { return true; }, 0ms);
  // The condition above accepts any snapshot and the wait is 0 ms, so this looks at the present
  // state without waiting for a change.
  ASSERT_TRUE(drop && drop->active_drop);
  // Still in its first stage after all the refusals, so none of them used up or failed the Drop.
  // Its image file was deleted right after the Drop began, yet the item is still marked available.
  EXPECT_EQ(drop->active_drop->stage, core::DropStage::Captured);
  EXPECT_EQ(drop->active_drop->context_bundle.items()[0].availability,
            core::ContextBundleAvailability::Available);
}

}  // namespace
}  // namespace tarnwick::whole_drop
