// The snapshot, toast and drop-flow commands through the application's dispatcher, with
// the real core actor, storage worker and capture store: what each sends the core and
// what the page gets back, the last image check of confirm_drop, and a core that does
// not answer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/actor/drop_handlers/drop_rig.hpp"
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

support::Json args(std::string_view text) { return *support::parse_json(text); }

core::Settings attach_and_send() {
  core::Settings settings;
  settings.attach_and_send_enabled = true;
  return settings;
}

// A Drop of `images` new captures, paused for a confirmation on a tmux pane running cat
// (no agent Tarnwick knows, so the core asks before it sends).
struct PauseOnPane {
  std::vector<std::string> captures;
  std::string drop_id;
  std::string confirmation_id;
};

PauseOnPane pause_drop(DropCommandDesk& desk, int images) {
  const testing::Row pane = testing::tmux_row("%1");
  const core::SessionKey key = desk.list({pane}).at(0);
  PauseOnPane paused;
  for (int i = 0; i < images; ++i) paused.captures.push_back(desk.add_capture());
  paused.drop_id = desk.begin_drop(paused.captures);
  support::Json choice = support::Json::object();
  choice["key"] = key.to_json();
  choice["expectedDropId"] = paused.drop_id;
  choice["intent"] = "attachAndSend";
  EXPECT_EQ(desk.call("select_drop_target", choice), InvokeResult::resolved(nullptr));
  paused.confirmation_id =
      desk.probe_until_paused(std::get<core::SessionFact>(pane.fact)).value_or("");
  desk.tap().take();
  return paused;
}

support::Json confirmation(const std::string& id) {
  return support::Json::object({{"confirmationId", id}});
}

TEST(GetSnapshot, AnswersTheCoresSnapshotAsPagesReadIt) {
  DropCommandDesk desk;
  desk.list({testing::tmux_row("%1")});
  const InvokeResult reply = desk.call("get_snapshot", support::Json::object());
  // Queries do not publish, so the revision is the same when the test asks.
  EXPECT_EQ(reply, InvokeResult::resolved(desk.snapshot().to_json()));
  EXPECT_EQ(reply.value.at("sessions").size(), 1u);
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot"}));
}

// What is not pending, shown or in flight is answered false, never as an error, and the
// time-stamped requests reach the core as the page sent them.
TEST(DropFlowCommands, AnswerFalseForWhatIsNotThere) {
  DropCommandDesk desk;
  desk.list({testing::tmux_row("%1")});
  const std::string finished = desk.begin_drop({desk.add_capture()});
  ASSERT_EQ(desk.call("cancel_drop", args(R"({"expectedDropId":")" + finished + R"("})")),
            InvokeResult::resolved(true));
  const std::string current = desk.begin_drop({desk.add_capture()});
  desk.tap().take();
  struct Case {
    const char* why;
    const char* command;
    std::string arguments;
    const char* sent;
  };
  const Case cases[] = {
      {"no toast with that id is shown", "dismiss_toast", R"({"id":18446744073709551615})",
       "dismiss"},
      {"no session list is open", "cancel_browse", "{}", "cancel browse"},
      {"the Drop in flight is not parked as failed", "retarget_drop",
       R"({"expectedDropId":")" + current + R"("})", "retarget"},
      {"that Drop already finished", "cancel_drop", R"({"expectedDropId":")" + finished + R"("})",
       "cancel"},
      {"no pause is pending", "decline_drop", R"({"confirmationId":"confirmation-1"})", "decline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(desk.call(c.command, args(c.arguments)), InvokeResult::resolved(false));
    EXPECT_EQ(desk.tap().take(), (SentLog{c.sent}));
  }
  // Nothing changed: the Drop is still in target choice.
  const auto drop = desk.snapshot().active_drop;
  ASSERT_TRUE(drop.has_value());
  EXPECT_EQ(drop->drop_id, current);
  EXPECT_EQ(drop->stage, core::DropStage::Captured);
}

TEST(DismissToast, TakesTheShownToastDownOnce) {
  DropCommandDesk desk;
  core::ToastRequest request;
  request.message = "Sent.";
  request.user_action = "Nothing to do.";
  ASSERT_EQ(desk.core().show_toast(request), true);
  const auto toasts = desk.snapshot().toasts;
  ASSERT_EQ(toasts.size(), 1u);
  const support::Json id = support::Json::object({{"id", toasts[0].id}});
  EXPECT_EQ(desk.call("dismiss_toast", id), InvokeResult::resolved(true));
  EXPECT_TRUE(desk.snapshot().toasts.empty());
  EXPECT_EQ(desk.call("dismiss_toast", id), InvokeResult::resolved(false));
}

TEST(ConfirmDrop, WithoutAMatchingPauseSkipsTheImageCheckAndAsksTheCore) {
  DropCommandDesk desk(testing::with_settings(attach_and_send()));
  const PauseOnPane paused = pause_drop(desk, 2);
  // The images are gone, but another pause's id is not checked.
  std::filesystem::remove(desk.capture_path(paused.captures[0]));
  EXPECT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id + "0")),
            InvokeResult::resolved(false));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "confirm"}));
}

TEST(ConfirmDrop, AcceptsThePauseWhenEveryImageStillResolves) {
  DropCommandDesk desk(testing::with_settings(attach_and_send()));
  const PauseOnPane paused = pause_drop(desk, 2);
  EXPECT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id)),
            InvokeResult::resolved(true));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "confirm"}));
  // One confirmation per pause.
  EXPECT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id)),
            InvokeResult::resolved(false));
}

TEST(ConfirmDrop, AnImageGoneWhileThePauseStandsRefusesTheDropWhole) {
  DropCommandDesk desk(testing::with_settings(attach_and_send()));
  const PauseOnPane paused = pause_drop(desk, 3);
  std::filesystem::remove(desk.capture_path(paused.captures[1]));

  ::testing::internal::CaptureStderr();
  const InvokeResult reply = desk.call("confirm_drop", confirmation(paused.confirmation_id));
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  // The core's answer to the refusal: it marked the item in that Drop.
  EXPECT_EQ(reply, InvokeResult::resolved(true));
  EXPECT_EQ(desk.tap().take(),
            (SentLog{"snapshot", "refuse " + paused.captures[1] + " missingFile"}));
  // The check's own line, then the refused Drop's line with its cause.
  EXPECT_TRUE(diagnostics.starts_with(
      "tarnwick: a bundle image stopped resolving while the confirmation band was standing: "
      "the capture file is no longer available; the drop is refused whole\n"
      "tarnwick: drop-1 was refused at validation point 2: One of this Drop's images is no "
      "longer available where it was stored.;"))
      << diagnostics;

  const auto drop = desk.snapshot().active_drop;
  ASSERT_TRUE(drop && drop->failure && drop->failure->blocked);
  EXPECT_EQ(drop->stage, core::DropStage::Failed);
  EXPECT_EQ(drop->failure->blocked->reason,
            "One of this Drop's images is no longer available where it was stored.");
  EXPECT_EQ(drop->context_bundle.items()[1].availability,
            core::ContextBundleAvailability::MissingFile);
  // A later confirmation of the same pause finds nothing to accept.
  EXPECT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id)),
            InvokeResult::resolved(false));

  // The parked Drop goes back to target choice.
  desk.tap().take();
  EXPECT_EQ(desk.call("retarget_drop", support::Json::object({{"expectedDropId", paused.drop_id}})),
            InvokeResult::resolved(true));
  EXPECT_EQ(desk.tap().take(), (SentLog{"retarget"}));
  EXPECT_EQ(desk.snapshot().active_drop->stage, core::DropStage::Retargeting);
}

// Pasted and read back, then its Enter not confirmed: the text is in the pane and the
// Enter may still arrive. retarget_drop answers the core's refusal, which says why, and
// the pick of the same row that a page would send next types nothing.
TEST(RetargetDrop, RefusesADropWhoseTextIsAlreadyInThePane) {
  DropCommandDesk desk(testing::with_settings(attach_and_send()));
  const PauseOnPane paused = pause_drop(desk, 1);
  ASSERT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id)),
            InvokeResult::resolved(true));
  const core::SessionFact pane = std::get<core::SessionFact>(testing::tmux_row("%1").fact);
  std::vector<core::TransportActKind> acts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (desk.snapshot().active_drop->stage != core::DropStage::Failed &&
         std::chrono::steady_clock::now() < deadline) {
    if (auto probe = desk.ports().probe->try_receive()) {
      desk.core().report_probe(core::testing::probe_report(*probe, desk.clock().monotonic_now(),
                                                           core::testing::unchanged(pane, true)));
    } else if (auto act = desk.ports().act->try_receive()) {
      acts.push_back(act->authorisation);
      core::InjectionOutcome outcome{core::InjectionOutcome::Performed{}};
      if (act->authorisation == core::TransportActKind::Enter) {
        outcome = {core::InjectionOutcome::Unconfirmed{"tmux did not answer in time"}};
      }
      desk.core().report_act(core::testing::act_report(*act, outcome), desk.clock().now(),
                             desk.clock().monotonic_now());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ASSERT_EQ(acts, (std::vector{core::TransportActKind::Paste, core::TransportActKind::Enter}));
  ASSERT_EQ(desk.snapshot().active_drop->stage, core::DropStage::Failed);
  desk.tap().take();

  const auto in_pane = rejected(testing::routing(
      "This drop's text is already in the pane it was sent to, so sending the drop again "
      "would deliver the text a second time.",
      "Check that pane and press Enter yourself if the prompt is still waiting, or cancel "
      "this drop and take a new capture to send it somewhere else."));
  EXPECT_EQ(desk.call("retarget_drop", support::Json::object({{"expectedDropId", paused.drop_id}})),
            in_pane);
  EXPECT_EQ(desk.tap().take(), (SentLog{"retarget"}));
  // Picking the row again says the same, not to refresh and choose again: that advice
  // would lead the user round to this refusal once more.
  support::Json choice = support::Json::object();
  choice["key"] = desk.snapshot().sessions.at(0).key.to_json();
  choice["expectedDropId"] = paused.drop_id;
  EXPECT_EQ(desk.call("select_drop_target", choice), in_pane);
  EXPECT_EQ(desk.snapshot().active_drop->stage, core::DropStage::Failed);
  EXPECT_FALSE(desk.ports().probe->try_receive());
  EXPECT_FALSE(desk.ports().act->try_receive());
}

TEST(ConfirmDrop, WithoutACaptureSessionTheImageCheckIsSkipped) {
  testing::DeskOptions options = testing::with_settings(attach_and_send());
  options.capture_session = false;
  DropCommandDesk desk(std::move(options));
  const PauseOnPane paused = pause_drop(desk, 2);
  std::filesystem::remove(desk.capture_path(paused.captures[1]));
  EXPECT_EQ(desk.call("confirm_drop", confirmation(paused.confirmation_id)),
            InvokeResult::resolved(true));
  EXPECT_EQ(desk.tap().take(), (SentLog{"snapshot", "confirm"}));
}

// The offer's buttons: the core's answer as a boolean, for the offer standing and for
// any other; no answer at all is the updater's own text, not the core-offline error.
TEST(UpdateAction, AnswersTheCoresVerdictOrThatTheUpdaterIsUnavailable) {
  DropCommandDesk desk;
  const support::WallInstant now = std::chrono::system_clock::now();
  const auto check = desk.core().updater_poll(now).value_or(std::nullopt);
  ASSERT_TRUE(check);
  desk.core().updater_report(check->generation, core::updater::Available{"1.0.1"});
  const auto offer = [](std::uint64_t id, bool install) {
    return support::Json::object({{"offerId", id}, {"install", install}});
  };
  EXPECT_EQ(desk.call("update_action", offer(check->generation + 1, true)),
            InvokeResult::resolved(false));
  EXPECT_EQ(desk.call("update_action", offer(check->generation, true)),
            InvokeResult::resolved(true));
  EXPECT_EQ(desk.tap().take(), (SentLog{"update install", "update install"}));
  // Accepted once: the offer is no longer standing.
  EXPECT_EQ(desk.call("update_action", offer(check->generation, false)),
            InvokeResult::resolved(false));
  desk.tap().take();

  desk.tap().drop_unanswered({"update"});
  EXPECT_EQ(desk.call("update_action", offer(check->generation, true)),
            InvokeResult::rejected("Updater action is unavailable."));
}

// A core that stops answering (its queue closed, or the reply dropped) is the same
// error for every command.
TEST(DropFlowCommands, ACoreThatDoesNotAnswerIsOffline) {
  DropCommandDesk desk;
  desk.tap().drop_unanswered(
      {"snapshot", "cancel", "cancel browse", "decline", "confirm", "retarget", "dismiss"});
  const std::pair<const char*, const char*> calls[] = {
      {"get_snapshot", "{}"},
      {"cancel_browse", "{}"},
      {"decline_drop", R"({"confirmationId":"confirmation-1"})"},
      {"confirm_drop", R"({"confirmationId":"confirmation-1"})"},
      {"retarget_drop", R"({"expectedDropId":"drop-1"})"},
      {"cancel_drop", R"({"expectedDropId":"drop-1"})"},
      {"dismiss_toast", R"({"id":1})"},
  };
  for (const auto& [command, arguments] : calls) {
    SCOPED_TRACE(command);
    EXPECT_EQ(desk.call(command, args(arguments)), rejected(shell::AppError::core_offline()));
  }
}

// Arguments are read before anything is sent.
TEST(DropFlowCommands, ArgumentErrorsComeBeforeTheCoreIsAsked) {
  DropCommandDesk desk;
  const std::pair<const char*, const char*> calls[] = {
      {"decline_drop", "{}"},
      {"confirm_drop", R"({"confirmationId":7})"},
      {"retarget_drop", R"({"expectedDropId":null})"},
      {"cancel_drop", R"({"dropId":"drop-1"})"},
      {"dismiss_toast", R"({"id":-1})"},
      {"dismiss_toast", R"({"id":"1"})"},
      {"update_action", R"({"offerId":1})"},
      {"update_action", R"({"offerId":-1,"install":true})"},
      {"update_action", R"({"offerId":1,"install":"yes"})"},
  };
  for (const auto& [command, arguments] : calls) {
    SCOPED_TRACE(std::string(command) + " " + arguments);
    const InvokeResult reply = desk.call(command, args(arguments));
    EXPECT_FALSE(reply.ok);
    ASSERT_TRUE(reply.value.is_string());
    EXPECT_THAT(reply.value.get<std::string>(),
                ::testing::StartsWith(std::string("invalid args `")));
  }
  EXPECT_TRUE(desk.tap().take().empty());
}

}  // namespace
}  // namespace tarnwick::commands
