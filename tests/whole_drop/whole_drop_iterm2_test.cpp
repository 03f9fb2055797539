// Whole Drops into an iTerm2 session: the fake osascript answers the iTerm2 programs
// for a real tmux pane running `cat` under a fake iTerm2 process, and the core, the
// storage worker, the router and the iTerm2 scan, probe and act lanes are assembled as
// the shell would assemble them on macOS, with iTerm2 Automation granted through the
// permission backend.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/iterm2/act_programs.hpp"
#include "src/transports/iterm2/probe_program.hpp"
#include "src/transports/iterm2/scan_program.hpp"
#include "support/json.hpp"
#include "support/test_folder.hpp"
#include "tests/terminal_fakes/fake_terminal_rig.hpp"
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

constexpr std::size_t kIterm2Index = 0;
const std::string kGuid = "5A1F3C2E-GUID-CAT";

class WholeDropIterm2 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake iTerm2 keeps running, so the session keeps its key from scan to scan.
    ASSERT_TRUE(rig_.start_application("iTerm.app/Contents/MacOS/iTerm2"));
    pane_ = rig_.new_pane({"cat"});
    const std::string tty = rig_.pane_tty(pane_);
    namespace iterm2 = transports::iterm2;
    const std::string US = "\x1f";
    rig_.write_scenario(
        {{"programs", Json::array({testing::exported_program("iterm2-scan", iterm2::scan_program()),
                                   testing::exported_program("paste", iterm2::paste_program()),
                                   testing::exported_program("enter", iterm2::enter_program()),
                                   testing::exported_program("focus", iterm2::focus_program()),
                                   testing::exported_program("probe", iterm2::probe_program())})},
         {"iterm2",
          {{"version", "3.5.0"},
           {"windows",
            Json::array(
                {{{"tabs", Json::array({{{"sessions",
                                          Json::array({{{"guid", kGuid},
                                                        {"tty", tty},
                                                        {"pane", pane_},
                                                        {"probe", kGuid + US + "" + US + tty + US +
                                                                      "" + US + ""}}})}}})}}})}}}});

    auto backend = std::make_shared<ScriptedTccBackend>();
    backend->set_inspection(kIterm2Index, TccAnswer{TccInspection::from_apple_events(0), 0});
    harness_.use_iterm2(Iterm2Equipment{rig_.osascript(), backend});
    // Attach & Send is on, so that only what the terminal can do decides a Drop.
    core::Settings settings;
    settings.attach_and_send_enabled = true;
    auto started = harness_.start(std::move(settings));
    ASSERT_TRUE(started.has_value()) << started.error();

    // The core learns of the grant when it inspects the permissions again.
    ASSERT_TRUE(harness_.handle().refresh_permissions().has_value());
    auto granted = harness_.wait_for([](const core::AppSnapshot& s) {
      return s.permissions.get(core::PermissionRequirement::Iterm2Automation).state ==
             core::PermissionState::Granted;
    });
    ASSERT_TRUE(granted.has_value()) << "the core never held iTerm2 Automation granted";
    const std::string id = "iterm2:w0t1:" + kGuid;
    auto listed = harness_.wait_for_listed(core::Transport::Iterm2, id);
    ASSERT_TRUE(listed.has_value()) << "the scan never listed the iTerm2 session";
    key_ = *listed;
  }

  StartedDrop begin() {
    auto started = harness_.begin_drop();
    if (!started) {
      ADD_FAILURE() << started.error();
      return {};
    }
    return *started;
  }

  // How often the pane shows `text`, its wrapped rows joined, once it shows it `times`
  // times, or after twenty seconds.
  int pane_counting(const std::string& text, int times) const {
    int found = 0;
    for (int i = 0; i < 1000; ++i) {
      std::string shown = rig_.capture(pane_);
      std::erase(shown, '\n');
      found = 0;
      for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
        ++found;
      }
      if (found >= times) break;
      std::this_thread::sleep_for(20ms);
    }
    return found;
  }

  support::TestFolder folder_;
  testing::FakeTerminalRig rig_{folder_.path() / "rig"};
  // The machine may be busy: every deadline of the back end, the 140 ms probe above all,
  // lasts ten times as long.
  WholeDropHarness harness_{folder_.path() / "harness", 10};
  std::string pane_;
  core::SessionKey key_;
};

TEST_F(WholeDropIterm2, AttachOnlyTypesThePathAndBringsTheSessionForward) {
  auto [id, path] = begin();
  ASSERT_TRUE(
      harness_.choose_target(core::DropIntent::AttachOnly, key_, context_for(path)).has_value());
  ASSERT_TRUE(harness_.settle_confirming(id)) << "the Drop never settled";

  // Typed without Return: cat has not printed the line back.
  EXPECT_EQ(pane_counting(built_in_prompt(path), 1), 1);
  EXPECT_EQ(rig_.front(), kGuid);
  const std::string history = harness_.history_naming(id);
  EXPECT_THAT(history, HasSubstr("\"dropId\":\"" + id + "\""));
  EXPECT_THAT(history, HasSubstr("\"action\":\"attachOnly\""));
  EXPECT_THAT(history, HasSubstr("\"result\":\"done\""));
}

TEST_F(WholeDropIterm2, AttachAndSendIsRefusedBeforeAnythingIsTyped) {
  const std::string before = rig_.capture(pane_);
  auto [id, path] = begin();
  ASSERT_TRUE(
      harness_.choose_target(core::DropIntent::AttachAndSend, key_, context_for(path)).has_value());
  auto failed = harness_.wait_for([&](const core::AppSnapshot& s) {
    return s.active_drop && s.active_drop->stage == DropStage::Failed;
  });
  ASSERT_TRUE(failed && failed->active_drop->failure && failed->active_drop->failure->blocked)
      << (failed ? failed->active_drop->to_json().dump() : std::string("never failed"));
  EXPECT_EQ(failed->active_drop->failure->blocked->lead, "Nothing was sent.");
  EXPECT_EQ(failed->active_drop->failure->blocked->reason,
            "Tarnwick cannot read this terminal back, so it cannot confirm what was pasted. "
            "Attach only is available.");
  EXPECT_EQ(rig_.capture(pane_), before);
  for (const Json& call : rig_.calls()) {
    EXPECT_NE(call["program"], "paste");
    EXPECT_NE(call["program"], "enter");
  }
}

}  // namespace
}  // namespace tarnwick::whole_drop
