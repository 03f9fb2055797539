// The cmux lanes in the assembled back end, against the fake cmux: its surfaces are
// listed under their workspaces and can be dropped into, a cmux the lane refuses stands
// as the transport's health entry, and whole Drops go into a surface whose pane runs a
// fake claude: pasted, read back, Return pressed, the surface brought forward.

#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <thread>

#include "support/test_folder.hpp"
#include "tests/cmux/fake_cmux.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tarnwick::testing::FakeCmux;

Json one_surface(const std::string& tmux_pane) {
  using namespace tarnwick::testing;
  return Json::array(
      {{{"id", kWindowA},
        {"workspaces",
         {{{"id", kWorkspaceA},
           {"title", "api"},
           {"panes",
            {{{"id", kPaneA}, {"surfaces", {terminal_surface(kSurfaceA, tmux_pane)}}}}}}}}}});
}

TEST(WholeDropCmux, SurfacesAreListedUnderTheirWorkspaceAndAttachable) {
  support::TestFolder folder;
  FakeCmux cmux;
  const std::string pane = cmux.new_pane({"cat"}, folder.path().string());
  cmux.write_scenario({{"windows", one_surface(pane)}});
  ASSERT_TRUE(cmux.start());
  WholeDropHarness harness(folder.path());
  harness.add_cmux_lane([&] { return cmux.environment(); });
  auto started = harness.start();
  ASSERT_TRUE(started.has_value()) << started.error();

  const std::string id = std::string("cmux:") + testing::kWorkspaceA + ":" + testing::kSurfaceA;
  auto listed = harness.wait_for(
      [&](const core::AppSnapshot& snapshot) {
        return std::any_of(snapshot.sessions.begin(), snapshot.sessions.end(),
                           [&](const auto& row) { return row.key.id == id; });
      },
      60s);
  ASSERT_TRUE(listed.has_value()) << "the surface was never listed";
  const auto row = std::find_if(listed->sessions.begin(), listed->sessions.end(),
                                [&](const auto& r) { return r.key.id == id; });
  EXPECT_EQ(row->key.transport, core::Transport::Cmux);
  EXPECT_EQ(row->container, testing::kWorkspaceA);
  EXPECT_EQ(row->title, "api");
  EXPECT_EQ(row->current_command, "cat");
  EXPECT_EQ(row->cwd, folder.path().string());
  EXPECT_FALSE(row->pane_dead);
  // The adapter's abilities reached the registry's judgement.
  EXPECT_EQ(row->attachability, core::Attachability::Attachable);
  EXPECT_EQ(row->unavailable_reason, std::nullopt);
  harness.stop();
}

TEST(WholeDropCmux, ARefusedEndpointIsTheCmuxHealthEntry) {
  support::TestFolder folder;
  FakeCmux cmux;
  cmux.write_scenario({{"capabilities", {{"version", 3}}}});
  ASSERT_TRUE(cmux.start());
  WholeDropHarness harness(folder.path());
  harness.add_cmux_lane([&] { return cmux.environment(); });
  auto started = harness.start();
  ASSERT_TRUE(started.has_value()) << started.error();

  auto refused = harness.wait_for(
      [](const core::AppSnapshot& snapshot) {
        return std::any_of(snapshot.health.begin(), snapshot.health.end(), [](const auto& entry) {
          return entry.transport == core::Transport::Cmux;
        });
      },
      60s);
  ASSERT_TRUE(refused.has_value()) << "no cmux health entry";
  const auto entry =
      std::find_if(refused->health.begin(), refused->health.end(),
                   [](const auto& e) { return e.transport == core::Transport::Cmux; });
  EXPECT_EQ(entry->kind, core::HealthKind::TransportSocketUnreachable);
  EXPECT_NE(entry->message.find("cmux socket protocol version 3 is not supported"),
            std::string::npos)
      << entry->message;
  EXPECT_TRUE(std::none_of(refused->sessions.begin(), refused->sessions.end(), [](const auto& row) {
    return row.key.transport == core::Transport::Cmux;
  }));
  harness.stop();
}


class WholeDropCmuxDrops : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string claude = tarnwick::testing::install_fake_agent(
        folder_.path() / "bin", "claude", {.stdout = "ready\n", .echo = true});
    pane_ = cmux_.new_pane({claude}, folder_.path().string());
    cmux_.write_scenario({{"windows", one_surface(pane_)}});
    ASSERT_TRUE(cmux_.start());
    platform::RunningApplication other;
    other.pid = 999'999;
    other.active = true;
    applications_->add(other);
    platform::RunningApplication app;
    app.pid = *cmux_.pid();
    applications_->add(app);

    harness_.add_cmux_lane([this] { return cmux_.environment(); }, applications_);
    // Attach & Send is on, so that only what the terminal can do decides a Drop.
    core::Settings settings;
    settings.attach_and_send_enabled = true;
    auto started = harness_.start(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();
    auto row = harness_.wait_for_session(std::string("cmux:") + testing::kWorkspaceA + ":" +
                                         testing::kSurfaceA);
    ASSERT_TRUE(row.has_value()) << "the scan never listed the surface";
    key_ = row->key;
  }

  // Starts an Attach & Send Drop into the surface; its id and the prompt it types.
  std::pair<std::string, std::string> drop() {
    auto started = harness_.begin_drop();
    if (!started) {
      ADD_FAILURE() << started.error();
      return {};
    }
    auto chosen = harness_.choose_target(core::DropIntent::AttachAndSend, key_,
                                         context_for(started->capture_path));
    EXPECT_TRUE(chosen.has_value());
    return {started->drop_id, built_in_prompt(started->capture_path)};
  }

  std::optional<core::AppSnapshot> drop_ended(const std::string& id) {
    return harness_.wait_for([&](const core::AppSnapshot& s) {
      return !s.active_drop || s.active_drop->drop_id != id ||
             s.active_drop->stage == core::DropStage::Failed;
    });
  }

  // How often the pane shows `text`, its wrapped rows joined, once it shows it `times`
  // times, or after five seconds.
  int shown(const std::string& text, int times) {
    int found = 0;
    for (int i = 0; i < 250; ++i) {
      std::string screen = cmux_.panes().capture(pane_);
      std::erase(screen, '\n');
      found = 0;
      for (auto at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1)) {
        ++found;
      }
      if (found >= times) break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }

  std::size_t asked(const std::string& method) const {
    std::size_t count = 0;
    for (const Json& request : cmux_.requests()) count += request.value("method", "") == method;
    return count;
  }

  support::TestFolder folder_;
  FakeCmux cmux_;
  std::shared_ptr<platform::InProcessApplications> applications_ =
      std::make_shared<platform::InProcessApplications>();
  // Every deadline of the back end lasts ten times as long on a busy machine.
  WholeDropHarness harness_{folder_.path() / "harness", 10};
  std::string pane_;
  core::SessionKey key_;
};

TEST_F(WholeDropCmuxDrops, AttachAndSendPausesForTheUnknownAgentThenPastesPressesReturnAndFocuses) {
  auto [id, prompt] = drop();
  // The cmux scan makes no observation pass, so the row has no agent status to go by.
  auto paused = harness_.wait_for([&](const core::AppSnapshot& s) {
    return s.active_drop && s.active_drop->confirmation.has_value();
  });
  ASSERT_TRUE(paused.has_value()) << "the Drop never paused";
  EXPECT_EQ(paused->active_drop->confirmation->status, "Unknown");
  EXPECT_EQ(asked("terminal.paste"), 0u) << "nothing is sent before the user confirms";
  ASSERT_EQ(harness_.handle().confirm_drop(paused->active_drop->confirmation->id,
                                           harness_.clock()->now()),
            true);
  auto ended = drop_ended(id);
  ASSERT_TRUE(ended.has_value());
  EXPECT_FALSE(ended->active_drop && ended->active_drop->drop_id == id)
      << ended->active_drop->to_json().dump();

  // The terminal shows the typed line and the fake claude's echo of it after Return.
  EXPECT_EQ(shown(prompt, 2), 2);
  EXPECT_EQ(cmux_.focused(), testing::kSurfaceA);
  EXPECT_EQ(applications_->frontmost()->pid, *cmux_.pid());
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, ::testing::HasSubstr("\"action\":\"attachAndSend\""));
  EXPECT_THAT(history, ::testing::HasSubstr("\"result\":\"done\""));
}

// A paste cmux only queued might never arrive, so Return must not follow it.
TEST_F(WholeDropCmuxDrops, AQueuedPasteGetsNoReturn) {
  cmux_.write_scenario(
      {{"windows", one_surface(pane_)},
       {"faults",
        {{"terminal.paste",
          {{"result", {{"surface_id", testing::kSurfaceA}, {"delivery", "queued"}}}}}}}});
  auto [queued_id, queued_prompt] = drop();
  auto paused = harness_.wait_for([&](const core::AppSnapshot& s) {
    return s.active_drop && s.active_drop->confirmation.has_value();
  });
  ASSERT_TRUE(paused.has_value());
  ASSERT_EQ(harness_.handle().confirm_drop(paused->active_drop->confirmation->id,
                                           harness_.clock()->now()),
            true);
  ASSERT_TRUE(drop_ended(queued_id).has_value());
  EXPECT_EQ(asked("terminal.paste"), 1u);
  EXPECT_EQ(asked("surface.send_key"), 0u);
  EXPECT_EQ(shown(queued_prompt, 2), 1) << "the text arrived but no Return followed it";
}

// A cmux restarted since the scan may show another terminal under the same surface id.
TEST_F(WholeDropCmuxDrops, ARestartedCmuxGetsNothing) {
  const std::size_t requests = cmux_.requests().size();
  ASSERT_TRUE(cmux_.start());
  auto [restarted_id, restarted_prompt] = drop();
  auto paused_again = harness_.wait_for([&](const core::AppSnapshot& s) {
    return !s.active_drop || s.active_drop->drop_id != restarted_id ||
           s.active_drop->confirmation.has_value() ||
           s.active_drop->stage == core::DropStage::Failed;
  });
  ASSERT_TRUE(paused_again.has_value());
  if (paused_again->active_drop && paused_again->active_drop->confirmation) {
    harness_.handle().confirm_drop(paused_again->active_drop->confirmation->id,
                                   harness_.clock()->now());
  }
  auto failed = drop_ended(restarted_id);
  ASSERT_TRUE(failed && failed->active_drop && failed->active_drop->drop_id == restarted_id)
      << "the Drop into a restarted cmux did not fail";
  EXPECT_EQ(failed->active_drop->stage, core::DropStage::Failed);
  for (std::size_t i = requests; i < cmux_.requests().size(); ++i) {
    const std::string method = cmux_.requests()[i].value("method", "");
    EXPECT_NE(method, "terminal.paste");
    EXPECT_NE(method, "surface.send_key");
    EXPECT_NE(method, "surface.focus");
  }
  EXPECT_EQ(shown(restarted_prompt, 1), 0);
}

}  // namespace
}  // namespace tarnwick::whole_drop
