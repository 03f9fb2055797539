// A Drop driven through the commands of a page, in this process: the setup runs on the
// loopback shell with the application's dispatcher, "Capture and Drop" is chosen on the
// menu-bar model with a fake area tool, and a WebSocket page picks the pane and answers
// the pause, against a tmux pane running cat with an attached client.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/window_shell/loopback_shell.hpp"
#include "src/capture/capture_session.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "support/one_pixel_png.hpp"
#include "support/test_folder.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/whole_drop/slowed_clock.hpp"
#include "tests/whole_drop/slowed_waits.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick {
namespace {

namespace lws = platform::window_shell;
using namespace std::chrono_literals;
using support::Json;

class SetupCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto sockets = root_.path() / "tmpdir" / ("tmux-" + std::to_string(::getuid()));
    std::filesystem::create_directories(sockets);
    // Private, as tmux makes it: discovery searches no other folder.
    std::filesystem::permissions(sockets, std::filesystem::perms::owner_all);
    inner_ = (sockets / "inner").string();
    outer_ = (root_.path() / "outer").string();
    ASSERT_TRUE(whole_drop::tmux(
                    inner_, {"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"})
                    .succeeded());
    ASSERT_TRUE(whole_drop::tmux(outer_, {"new-session", "-d", "-x", "100", "-y", "30", "env", "-u",
                                          "TMUX", "tmux", "-f", "/dev/null", "-S", inner_,
                                          "attach-session", "-t", "main"})
                    .succeeded());
    for (int i = 0; i < 250 && whole_drop::tmux(inner_, {"list-clients"}).stdout.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
    }
    pane_ = whole_drop::main_pane(inner_);
    // The area tool: a fake maim that saves a one-pixel PNG where it is told to.
    std::ofstream(root_.path() / "one.png", std::ios::binary) << support::one_pixel_png();
    const auto maim = root_.path() / "bin" / "maim";
    std::filesystem::create_directories(maim.parent_path());
    std::ofstream(maim) << "#!/bin/sh\nfor last; do :; done\ncp '"
                        << (root_.path() / "one.png").string() << "' \"$last\"\n";
    std::filesystem::permissions(maim, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
    ::setenv("PATH", ((root_.path() / "bin").string() + ":" + saved_path_).c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    saved_display_ = display ? display : "";
    ::setenv("DISPLAY", ":99", 1);
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    saved_wayland_ = wayland ? wayland : "";
    ::unsetenv("WAYLAND_DISPLAY");
    // Attach & Send is on.
    std::filesystem::create_directories(root_.path() / "data" / "tarnwick");
    std::ofstream(root_.path() / "data" / "tarnwick" / "settings.json")
        << R"({"schemaVersion":1,"attachAndSendEnabled":true})";
  }
  void TearDown() override {
    if (shell_) {
      shell_->request_exit(0);
      loop_.join();
    }
    tasks_.stop();
    shell_.reset();
    whole_drop::tmux(outer_, {"kill-server"});
    whole_drop::tmux(inner_, {"kill-server"});
    ::setenv("PATH", saved_path_.c_str(), 1);
    ::unsetenv("DISPLAY");
    if (!saved_display_.empty()) ::setenv("DISPLAY", saved_display_.c_str(), 1);
    if (!saved_wayland_.empty()) ::setenv("WAYLAND_DISPLAY", saved_wayland_.c_str(), 1);
  }

  void start() {
    shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmpdir");
    auto clock = std::make_shared<whole_drop::SlowedClock>(10);
    env.clock = clock;
    env.waits = std::make_shared<whole_drop::SlowedWaits>(clock);
    env.run = clock->runner();
    env.tmux = transports::tmux::AdapterEnv{
        transports::tmux::FixedEnvironment{(root_.path() / "root").string(),
                                           (root_.path() / "tmpdir").string(), ::getuid()},
        std::nullopt};
    env.menu_captures = shell::SetupEnvironment::for_application().menu_captures;
    if (adjust_) adjust_(env);
    // The commands stamp their requests with the core's own clock.
    shell::CommandBodies bodies;
    shell::register_commands(bodies, clock);
    lws::ShellHooks hooks;
    hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    hooks.setup = [this, env = std::move(env)](lws::AppHandle& app) {
      return shell::run_setup(app, env, tasks_);
    };
    lws::ShellContext context;
    context.package = {"Tarnwick", "test"};
    context.assets = std::make_shared<lws::FolderAssets>(root_.path());
    lws::LoopbackOptions options;
    options.folders =
        lws::FolderEnvironment{(root_.path() / "data").string(), (root_.path() / "cache").string(),
                               (root_.path() / "run").string(), root_.path().string()};
    options.single_instance = false;
    options.window_lines = std::tmpfile();
    auto built =
        lws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
    ASSERT_TRUE(built) << built.error();
    shell_ = std::move(std::get<std::unique_ptr<lws::LoopbackShell>>(*built));
    loop_ = std::thread([this] { shell_->run(nullptr); });
    // The setup runs on the shell's loop; its last step this test needs puts the capture
    // session under management (commands before that get the shell's argument error).
    for (int i = 0; i < 1000 && !shell_->try_state<std::shared_ptr<capture::CaptureSession>>();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(shell_->try_state<std::shared_ptr<capture::CaptureSession>>())
        << "the setup managed no capture session";
    // The setup builds the HUD's window, so a Drop begun by a capture waits for a choice;
    // the test connects to it as the HUD page does.
    auto hud_url = shell_->window_url("hud");
    ASSERT_TRUE(hud_url) << "the setup built no window \"hud\"";
    page_.emplace(*hud_url);
  }

  Json call(const std::string& command, Json args) {
    auto reply = page_->invoke(command, std::move(args));
    EXPECT_TRUE(reply && (*reply)["ok"] == true)
        << command << ": " << (reply ? reply->dump() : "no reply");
    return reply ? (*reply)["value"] : Json();
  }
  // The snapshot once `ready` holds for it, pulled as a page does; null after a minute.
  Json snapshot_when(const std::function<bool(const Json&)>& ready) {
    for (int i = 0; i < 600; ++i) {
      Json snapshot = call("get_snapshot", Json::object());
      if (ready(snapshot)) return snapshot;
      std::this_thread::sleep_for(100ms);
    }
    return Json();
  }
  std::string screen() {
    return whole_drop::tmux(inner_, {"capture-pane", "-p", "-J", "-t", pane_}).stdout;
  }
  // Chooses "Capture and Drop" and answers the new Drop's id.
  std::string capture_and_drop() {
    EXPECT_TRUE(shell_->tray().choose("tarnwick", "capture_and_drop"));
    Json snapshot = snapshot_when([](const Json& s) { return !s["activeDrop"].is_null(); });
    if (snapshot.is_null()) return "";
    return snapshot["activeDrop"]["dropId"].get<std::string>();
  }

  // Changes the setup's environment before the start.
  std::function<void(shell::SetupEnvironment&)> adjust_;
  support::TestFolder root_;
  std::string inner_;
  std::string outer_;
  std::string pane_;
  std::string saved_path_;
  std::string saved_display_;
  std::string saved_wayland_;
  shell::ProcessTasks tasks_;
  std::unique_ptr<lws::LoopbackShell> shell_;
  std::thread loop_;
  std::optional<testing::PageClient> page_;
};

TEST_F(SetupCommandsTest, ADropThroughTheCommandsTypesThePathAndPressesEnter) {
  start();
  const std::string key_id = "tmux:inner:" + pane_;
  Json listed = snapshot_when([&](const Json& s) {
    for (const auto& row : s["sessions"]) {
      if (row["key"]["id"] == key_id && row["currentCommand"] == "cat") return true;
    }
    return false;
  });
  ASSERT_FALSE(listed.is_null()) << "the scan never listed " << key_id;
  Json key;
  for (const auto& row : listed["sessions"]) {
    if (row["key"]["id"] == key_id) key = row["key"];
  }

  const std::string drop_id = capture_and_drop();
  ASSERT_FALSE(drop_id.empty()) << "no Drop began";
  const std::string before = screen();
  call("select_drop_target",
       Json::object({{"key", key}, {"expectedDropId", drop_id}, {"intent", "attachAndSend"}}));
  // cat is no agent: the core asks before it presses Enter.
  Json paused = snapshot_when([](const Json& s) {
    return !s["activeDrop"].is_null() && !s["activeDrop"]["confirmation"].is_null();
  });
  ASSERT_FALSE(paused.is_null()) << "the Drop never paused: "
                                 << call("get_snapshot", Json::object())["activeDrop"].dump();
  EXPECT_EQ(call("confirm_drop",
                 Json::object({{"confirmationId", paused["activeDrop"]["confirmation"]["id"]}})),
            true);
  ASSERT_FALSE(snapshot_when([](const Json& s) { return s["activeDrop"].is_null(); }).is_null());
  std::string history;
  for (int i = 0; i < 250 && history.find(drop_id) == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(root_.path() / "data" / "tarnwick" / "history.json");
    history.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(history.find("\"dropId\":\"" + drop_id + "\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"action\":\"attachAndSend\""), std::string::npos) << history;
  // Typed, then echoed by cat once Enter was pressed: the path shows twice.
  const std::string after = screen();
  EXPECT_NE(after, before);
  int shown = 0;
  for (auto at = after.find(".png"); at != std::string::npos; at = after.find(".png", at + 1)) {
    ++shown;
  }
  EXPECT_EQ(shown, 2) << after;

  // A Drop ended by cancel_drop leaves the pane as it was.
  const std::string second = capture_and_drop();
  ASSERT_FALSE(second.empty());
  const std::string untouched = screen();
  EXPECT_EQ(call("cancel_drop", Json::object({{"expectedDropId", second}})), true);
  ASSERT_FALSE(snapshot_when([](const Json& s) { return s["activeDrop"].is_null(); }).is_null());
  EXPECT_EQ(screen(), untouched);
}

// A plutil that says macOS keeps ⌥⌘4: the settings page's report shows the capture
// shortcut as not active with the reason, and the snapshot carries its health entry.
TEST_F(SetupCommandsTest, AChordMacOsReservesShowsInTheShortcutReportAndTheHealth) {
  const std::string plutil =
      root_.write("bin/plutil",
                  "#!/bin/sh\necho '{\"AppleSymbolicHotKeys\":{\"60\":{\"enabled\":true,\"value\":"
                  "{\"type\":\"standard\",\"parameters\":[52,21,1572864]}}}}'\n",
                  std::filesystem::perms::owner_all);
  adjust_ = [&](shell::SetupEnvironment& env) {
    env.reserved_chords.plutil = plutil;
    env.reserved_chords.home = [home = root_.path().string()] {
      return std::optional<std::string>(home);
    };
  };
  start();
  // The shortcuts are installed right after the capture session.
  Json report;
  for (int i = 0; i < 600; ++i) {
    report = call("get_shortcut_report", Json::object());
    if (report["rows"][0]["status"] == "notActive") break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(report["reserved"], "known");
  const Json& capture = report["rows"][0];
  EXPECT_EQ(capture["id"], "CaptureRegion");
  EXPECT_EQ(capture["status"], "notActive");
  EXPECT_EQ(capture["reason"],
            "Tarnwick did not register ⌥⌘4, the keyboard shortcut that starts a region capture, "
            "because macOS uses ⌥⌘4 for “a macOS keyboard shortcut”. Pressing it runs the macOS "
            "shortcut instead. To use ⌥⌘4 in Tarnwick, turn off “a macOS keyboard shortcut” in "
            "System Settings > Keyboard > Keyboard Shortcuts, then quit Tarnwick from the menu "
            "bar icon and start it again.");
  EXPECT_EQ(capture["conflicts"], Json::array({Json{{"chord", "⌥⌘4"},
                                                    {"name", "a macOS keyboard shortcut"},
                                                    {"source", "observed"},
                                                    {"winner", "macOs"}}}));
  EXPECT_EQ(report["rows"][1]["status"], "active");
  EXPECT_EQ(report["rows"][2]["status"], "active");

  Json health = snapshot_when([](const Json& s) {
    for (const auto& entry : s["health"]) {
      if (entry["kind"] == "shortcutUnavailable") return true;
    }
    return false;
  });
  EXPECT_FALSE(health.is_null()) << "no shortcutUnavailable health entry";
  EXPECT_EQ(shell_->hot_keys().registered(),
            (std::vector<std::string>{"Alt+Command+P", "Control+Alt+Command+D"}));
}

}  // namespace
}  // namespace tarnwick
