// Whole Drops into a Ghostty surface: a fake Ghostty process in a Ghostty.app bundle, the
// fake osascript modelling the control program and the fake Apple-event sender the
// in-process read, over a real tmux pane running a fake `claude`. The core, the storage
// worker, the router, the permission adapter and the Ghostty scan, probe and act lanes
// are assembled as the shell would assemble them on macOS; Ghostty Automation is granted
// through the permission backend.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux_process_info.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/ghostty/control_program.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/fake_agent/fake_agent_copy.hpp"
#include "tests/terminal_fakes/fake_apple_event_sender.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
#include "tests/terminal_fakes/ghostty_bundle.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {
namespace {

using namespace std::chrono_literals;
using core::DropStage;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using support::Json;
using ::testing::HasSubstr;

constexpr std::size_t kGhosttyIndex = 2;
constexpr const char* kTerminal = "3d4e5f60-7182-9304-a5b6-c7d8e9f0a1b2";

class WholeDropGhostty : public ::testing::Test {
 protected:
  // A Ghostty of this version and build (the native interface only on "1.4.0") with
  // one surface over a pane running `claude`, listed by a scan after the core learnt
  // that Ghostty Automation is granted.
  void start(const std::string& version, const std::string& build) {
    auto pid = rig_.start_application("Ghostty.app/Contents/MacOS/ghostty");
    ASSERT_TRUE(pid.has_value());
    platform::LinuxProcessInfo processes;
    auto start = transports::lane::process_start_epoch_secs(processes, *pid);
    ASSERT_TRUE(start.has_value());
    testing::FakeAgentReply echo;
    echo.echo = true;
    const std::string claude = testing::install_fake_agent(folder_.path() / "bin", "claude", echo);
    pane_ = rig_.new_pane({claude});
    ASSERT_TRUE(testing::wait_for_fake_agent(claude, 20s).has_value());

    const bool native = version == "1.4.0";
    const auto bundle = folder_.path() / "rig" / "Ghostty.app";
    testing::write_file(bundle / "Contents" / "Info.plist",
                        testing::info_plist(version, build, native ? "Ghostty.sdef" : ""));
    testing::write_file(bundle / "Contents" / "Resources" / "Ghostty.sdef",
                        testing::native_scripting_definition());
    const Json model = {{"app",
                         {{"pid", *pid},
                          {"start", *start},
                          {"version", version},
                          {"build", build},
                          {"native_api", native}}},
                        {"terminals", Json::array({{{"id", kTerminal},
                                                    {"name", "claude"},
                                                    {"cwd", "/"},
                                                    {"pid", rig_.pane_pid(pane_)},
                                                    {"tty", rig_.pane_tty(pane_)},
                                                    {"pane", pane_}}})}};
    rig_.write_scenario({{"programs", Json::array({testing::exported_program(
                                          "ghostty", transports::ghostty::control_program())})},
                         {"ghostty", model}});
    auto applications = std::make_shared<platform::InProcessApplications>();
    platform::RunningApplication ghostty;
    ghostty.pid = static_cast<std::int32_t>(*pid);
    ghostty.bundle_identifier = "com.mitchellh.ghostty";
    ghostty.bundle_path = bundle.string();
    ghostty.launch_date = static_cast<double>(*start) + 0.25;
    applications->add(ghostty);

    auto backend = std::make_shared<ScriptedTccBackend>();
    backend->set_inspection(kGhosttyIndex, TccAnswer{TccInspection::from_apple_events(0), 0});
    harness_.use_ghostty(GhosttyEquipment{rig_.osascript(), backend, applications,
                                          std::make_shared<testing::FakeAppleEventSender>(model)});
    core::Settings settings;
    settings.attach_and_send_enabled = true;
    auto started = harness_.start(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();

    // The core learns of the grant when it inspects the permissions again.
    ASSERT_TRUE(harness_.handle().refresh_permissions().has_value());
    auto granted = harness_.wait_for([](const core::AppSnapshot& s) {
      return s.permissions.get(core::PermissionRequirement::GhosttyAutomation).state ==
             core::PermissionState::Granted;
    });
    ASSERT_TRUE(granted.has_value()) << "the core never held Ghostty Automation granted";
    const std::string id = "ghostty:com.mitchellh.ghostty:" + std::to_string(*pid) + "-" +
                           std::to_string(*start) + ":" + kTerminal;
    auto listed = harness_.wait_for_listed(core::Transport::Ghostty, id);
    ASSERT_TRUE(listed.has_value()) << "the scan never listed the Ghostty surface";
    key_ = *listed;
  }

  // Whether the pane shows `text`, its wrapped rows joined, within twenty seconds.
  bool pane_shows(const std::string& text) const {
    for (int i = 0; i < 1000; ++i) {
      std::string shown = rig_.capture(pane_);
      std::erase(shown, '\n');
      if (shown.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The control program's acts so far, in order (its reads left out: scans run on their
  // own schedule).
  std::vector<std::string> acts() const {
    std::vector<std::string> seen;
    for (const auto& call : rig_.calls()) {
      const std::string operation = call["extra"][0].get<std::string>();
      if (operation == "text" || operation == "enter" || operation == "focus") {
        seen.push_back(operation);
      }
    }
    return seen;
  }

  support::TestFolder folder_;
  testing::FakeTerminalRig rig_{folder_.path() / "rig"};
  // The machine may be busy: every deadline of the back end, the 100 ms probe above all,
  // lasts ten times as long.
  WholeDropHarness harness_{folder_.path() / "harness", 10};
  std::string pane_;
  core::SessionKey key_;
};

TEST_F(WholeDropGhostty, AttachOnlyTypesThePathAndFocusesTheSurface) {
  start("1.4.0", "20000");
  auto started = harness_.begin_drop();
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto [id, path] = *started;
  ASSERT_TRUE(
      harness_.choose_target(core::DropIntent::AttachOnly, key_, context_for(path)).has_value());
  ASSERT_TRUE(harness_.settle_confirming(id)) << "the Drop never settled";

  // Typed without Return into the pane of the surface, which was then focused; the
  // prompt is the one the core picked for Claude Code.
  EXPECT_TRUE(pane_shows(path)) << rig_.capture(pane_);
  EXPECT_EQ(acts(), (std::vector<std::string>{"text", "focus"}));
  EXPECT_EQ(rig_.front(), std::string(kTerminal));
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachOnly\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
}

TEST_F(WholeDropGhostty, TheMeasuredBuildIsRefusedBeforeAnythingIsTyped) {
  start("1.3.1", "15212");
  const std::string before = rig_.capture(pane_);
  auto started = harness_.begin_drop();
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto [id, path] = *started;
  ASSERT_TRUE(
      harness_.choose_target(core::DropIntent::AttachOnly, key_, context_for(path)).has_value());
  auto failed = harness_.wait_for([&](const core::AppSnapshot& s) {
    return s.active_drop && s.active_drop->stage == DropStage::Failed;
  });
  ASSERT_TRUE(failed && failed->active_drop->failure && failed->active_drop->failure->blocked)
      << (failed ? failed->active_drop->to_json().dump() : std::string("never failed"));
  EXPECT_EQ(failed->active_drop->failure->blocked->lead, "Nothing was sent.");
  // The core's capability refusal, judged on the probe's reading of the surface.
  EXPECT_EQ(failed->active_drop->failure->blocked->reason,
            "This Ghostty installation does not expose the pane process information Tarnwick "
            "needs for direct delivery. Copying the path still works.");
  EXPECT_EQ(rig_.capture(pane_), before);
  EXPECT_TRUE(acts().empty());
}

}  // namespace
}  // namespace tarnwick::whole_drop
