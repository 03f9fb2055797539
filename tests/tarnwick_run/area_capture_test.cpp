// "Capture and Drop" on an X11 desktop with its real tools: a private Xvfb, maim (whose
// area selection slop draws) dragged with xdotool, and xclip. A dragged area is stored at
// its size, begins a Drop and reaches a tmux pane; a right-click or Escape during the
// selection ends the capture silently; without maim on PATH the capture says that no
// tool was found; a capture's path goes to the X clipboard, from the HUD's Copy path and
// from the fallback of a Drop whose HUD cannot be shown; an image put there joins the
// Drop's strip.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/desktop_clipboard.hpp"
#include "src/capture/image_fixtures.hpp"
#include "src/exec/run.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "support/clock.hpp"
#include "support/one_pixel_png.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/page_client.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/window_shell/running_program.hpp"
#include "tests/x11/area_tool_watch.hpp"
#include "tests/x11/private_x_server.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::AreaToolWatch;
using testing::eventually;
using testing::kProgramWait;
using testing::page_snapshot;
using testing::page_snapshot_when;
using testing::PageClient;
using testing::RunningProgram;
using testing::ScreenArea;
using testing::ScreenPoint;
using testing::window_urls;

// The pointer and keys of the desk, through xdotool.
void desk_input(const std::vector<std::string>& args) {
  const exec::Bounded done = exec::run("xdotool", args, std::nullopt, 30s);
  std::string line = "xdotool";
  for (const auto& arg : args) line += " " + arg;
  ASSERT_TRUE(done.succeeded()) << line << ": " << done.stderr;
}

class AreaCaptureTest : public testing::TarnwickRunTest {
 protected:
  void SetUp() override {
    TarnwickRunTest::SetUp();
    ASSERT_TRUE(x_.ready()) << "Xvfb did not start";
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      const char* value = std::getenv(name);
      if (value != nullptr) saved_environment_[name] = value;
    }
    // An X11 session only: the Wayland tools are not chosen.
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    std::filesystem::create_directory(root_ / "tmp");
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    watch_ = std::make_unique<AreaToolWatch>(x_.display());
    ASSERT_TRUE(watch_->open());
  }
  void TearDown() override {
    watch_.reset();
    if (outer_started_) {
      (void)exec::run("tmux", {"-f", "/dev/null", "-S", outer(), "kill-server"}, std::nullopt, 10s);
    }
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      auto saved = saved_environment_.find(name);
      if (saved == saved_environment_.end()) {
        ::unsetenv(name);
      } else {
        ::setenv(name, saved->second.c_str(), 1);
      }
    }
    TarnwickRunTest::TearDown();
  }

  std::string outer() const { return (root_ / "outer").string(); }
  std::vector<std::filesystem::path> stored() const {
    return testing::stored_captures(root_ / "cache");
  }

  // The pane of session "main" running cat, with a client attached from a pane of an
  // outer server the scan does not look at; answers the pane's id.
  std::string start_cat_pane() {
    EXPECT_TRUE(
        tmux({"new-session", "-d", "-s", "main", "-x", "100", "-y", "30", "cat"}).succeeded());
    server_started_ = true;
    const std::vector<std::string> outer_server = {"-f", "/dev/null", "-S", outer(), "new-session",
                                                   "-d", "-x", "100", "-y", "30",
                                                   // The client, in the outer server's pane.
                                                   "env", "-u", "TMUX", "tmux", "-f", "/dev/null",
                                                   "-S", socket(), "attach-session", "-t", "main"};
    outer_started_ = exec::run("tmux", outer_server, std::nullopt, 10s).succeeded();
    EXPECT_TRUE(outer_started_);
    EXPECT_TRUE(eventually([&] { return !tmux({"list-clients"}).stdout.empty(); }));
    return std::string(support::trim_white_space(
        tmux({"display-message", "-p", "-t", "main", "#{pane_id}"}).stdout));
  }

  void start_capture(RunningProgram& program, PageClient& launcher) {
    testing::start_capture(program, launcher, [&] { return watch_->pointer_held(); });
  }

  // Drags from `from` over `size` with the first button, as a user selects an area; answers
  // the area the tool showed as selected when the button came up. The tool takes the
  // start where the pointer is when it notices the button: the pointer moves on in small
  // steps until the tool draws a frame, and the drag is measured from the frame's start.
  std::optional<ScreenArea> drag(ScreenPoint from, ScreenPoint size) {
    desk_input({"mousemove", std::to_string(from.x), std::to_string(from.y)});
    desk_input({"mousedown", "1"});
    std::optional<ScreenArea> frame;
    for (int step = 4; step <= 200 && !frame; step += 4) {
      desk_input({"mousemove", std::to_string(from.x + step), std::to_string(from.y + step)});
      eventually([&] { return (frame = watch_->selection()).has_value(); }, 1s);
    }
    if (!frame) {
      ADD_FAILURE() << "the area tool drew no selection";
      desk_input({"mouseup", "1"});
      return std::nullopt;
    }
    const ScreenPoint end{frame->from.x + size.x, frame->from.y + size.y};
    desk_input({"mousemove", std::to_string(end.x), std::to_string(end.y)});
    const bool followed = eventually([&] {
      frame = watch_->selection();
      return frame && frame->to.x == end.x && frame->to.y == end.y;
    });
    EXPECT_TRUE(followed) << "the selection did not follow the pointer";
    desk_input({"mouseup", "1"});
    return frame;
  }

  testing::PrivateXServer x_;
  std::unique_ptr<AreaToolWatch> watch_;
  std::map<std::string, std::string> saved_environment_;
  bool outer_started_ = false;
};

TEST_F(AreaCaptureTest, ADraggedAreaIsStoredAtItsSizeBeginsADropAndReachesAPane) {
  const std::string pane = start_cat_pane();
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));
  const std::string key_id = "tmux:" + socket_label() + ":" + pane;
  Json key;
  ASSERT_TRUE(page_snapshot_when(hud,
                                 [&](const Json& s) {
                                   for (const auto& row : s.value("sessions", Json::array())) {
                                     if (row["key"]["id"] == key_id &&
                                         row["currentCommand"] == "cat")
                                       key = row["key"];
                                   }
                                   return !key.is_null();
                                 }))
      << "the scan did not list " << key_id;

  start_capture(program, launcher);
  const auto selected = drag({100, 100}, {240, 160});
  ASSERT_TRUE(selected);
  auto begun = page_snapshot_when(hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
  ASSERT_TRUE(begun) << program.stderr_so_far();
  const auto files = stored();
  ASSERT_EQ(files.size(), 1u);
  const auto size = testing::png_size(files[0]);
  ASSERT_TRUE(size) << files[0];
  // The pixels from the first corner to the second, both included.
  EXPECT_NEAR(size->first, 240, 1);
  EXPECT_NEAR(size->second, 160, 1);
  EXPECT_EQ(size->first, selected->to.x - selected->from.x + 1);
  EXPECT_EQ(size->second, selected->to.y - selected->from.y + 1);
  const Json& drop = (*begun)["activeDrop"];
  ASSERT_EQ(drop["contextBundle"]["items"].size(), 1u) << drop.dump();
  const std::string capture_id = drop["contextBundle"]["items"][0]["captureId"];
  EXPECT_TRUE(program.stderr_shows("capture " + capture_id + " began " +
                                   drop["dropId"].get<std::string>()));

  // Chosen in the HUD: the path is typed into the pane, and the Drop ends.
  auto chosen =
      hud.invoke("select_drop_target", Json{{"key", key}, {"expectedDropId", drop["dropId"]}});
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true) << (chosen ? chosen->dump() : "no reply");
  // Settled: delivered, or parked as failed.
  auto settled = page_snapshot_when(hud, [](const Json& s) {
    return s["activeDrop"].is_null() || s["activeDrop"]["stage"] == "failed";
  });
  ASSERT_TRUE(settled && (*settled)["activeDrop"].is_null())
      << (settled ? (*settled)["activeDrop"].dump() : "the Drop did not settle") << "\n"
      << program.stderr_so_far();
  const std::string typed = tmux({"capture-pane", "-p", "-J", "-t", pane}).stdout;
  EXPECT_NE(typed.find(files[0].string()), std::string::npos) << typed;
  EXPECT_EQ(page_snapshot(hud)["health"], Json::array());

  // The capture's path goes to the X clipboard, where any other program reads it; the
  // Drop's own notice is dismissed first, so that the copy's notice shows.
  for (const auto& toast : page_snapshot(hud)["toasts"]) {
    ASSERT_TRUE(hud.invoke("dismiss_toast", Json{{"id", toast["id"]}}));
  }
  auto copied = hud.invoke("copy_capture_path", Json{{"captureId", capture_id}});
  ASSERT_TRUE(copied && (*copied)["ok"] == true) << (copied ? copied->dump() : "no reply");
  const exec::Bounded pasted =
      exec::run("xclip", {"-o", "-selection", "clipboard"}, std::nullopt, 10s);
  ASSERT_TRUE(pasted.succeeded()) << pasted.stderr;
  EXPECT_EQ(pasted.stdout, files[0].string());
  EXPECT_TRUE(page_snapshot_when(hud, [](const Json& s) {
    return !s["toasts"].empty() && s["toasts"][0]["message"] == "Capture path copied.";
  }));

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The copy-path fallback of a Drop whose HUD cannot be shown, on the real X clipboard.
// The built program's HUD always finds a screen, so the setup is assembled here on the
// in-memory shell, as the setup tests do, with no monitor to place the HUD on and the
// desktop clipboard of this X display.
TEST_F(AreaCaptureTest, ADropWhoseHudCannotBeShownCopiesItsPathToTheClipboard) {
  namespace ws = platform::window_shell;
  ws::FakeAppHandle app(ws::FakeShellOptions::with_folders(root_ / "data", root_ / "cache"));
  shell::ProcessTasks tasks;
  shell::SetupEnvironment env = shell::testing::test_environment(root_ / "tmux");
  auto clipboard = std::make_shared<capture::DesktopClipboard>("", x_.display());
  env.clipboard = clipboard;
  env.clipboard_images = clipboard;
  app.desktop().set_monitors({});
  ASSERT_TRUE(shell::run_setup(app, std::move(env), tasks));
  const core::CoreHandle core = *app.try_state<core::CoreHandle>();
  auto session = *app.try_state<std::shared_ptr<capture::CaptureSession>>();
  auto stored = session->store->store_capture(support::one_pixel_png());
  ASSERT_TRUE(stored);
  ASSERT_TRUE(core.begin_drop(stored->id, support::SystemClock().now()));

  std::string pasted;
  EXPECT_TRUE(eventually([&] {
    pasted = exec::run("xclip", {"-o", "-selection", "clipboard"}, std::nullopt, 10s).stdout;
    return pasted == stored->path.string();
  })) << pasted;
  // Released, and the user told where the path went.
  EXPECT_TRUE(eventually([&] {
    const auto snapshot = core.snapshot();
    return snapshot && !snapshot->active_drop && !snapshot->toasts.empty() &&
           snapshot->toasts[0].message == "Capture path copied.";
  }));
  tasks.stop();
}

// maim ends a selection cancelled by the right button or Escape with its own message and
// a failing exit: the capture ends with nothing stored and nothing said.
TEST_F(AreaCaptureTest, ARightClickOrEscapeDuringTheSelectionCancelsItSilently) {
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));
  struct Case {
    const char* what;
    std::vector<std::string> press;
    std::vector<std::string> release;
  };
  const Case cases[] = {
      {"the right button", {"mousedown", "3"}, {"mouseup", "3"}},
      {"Escape", {"keydown", "Escape"}, {"keyup", "Escape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start_capture(program, launcher);
    desk_input({"mousemove", "100", "100"});
    // Held until the tool has let the pointer go, so that it cannot miss it.
    desk_input(c.press);
    EXPECT_TRUE(eventually([&] { return !watch_->pointer_held(); })) << "the tool did not end";
    desk_input(c.release);
  }
  // The next capture starts only once the last one has finished.
  start_capture(program, launcher);
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());
  const Json snapshot = page_snapshot(hud);
  EXPECT_TRUE(snapshot["activeDrop"].is_null()) << snapshot["activeDrop"].dump();
  EXPECT_EQ(snapshot["health"], Json::array());
  EXPECT_EQ(snapshot["toasts"], Json::array());
  EXPECT_EQ(program.stderr_so_far().find("the capture tool reported"), std::string::npos)
      << program.stderr_so_far();

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An X11 session whose PATH has no maim (nor grim and slurp).
TEST_F(AreaCaptureTest, WithoutMaimOnPathTheCaptureSaysNoToolWasFound) {
  const std::string tmux_program(support::trim_white_space(
      exec::run("sh", {"-c", "command -v tmux"}, std::nullopt, 10s).stdout));
  ASSERT_FALSE(tmux_program.empty());
  std::filesystem::create_symlink(tmux_program, root_ / "bin" / "tmux");
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  RunningProgram program(TARNWICK_BINARY);
  ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));
  auto chosen = launcher.invoke("plugin:launcher|choose",
                                Json{{"item", "tarnwick"}, {"row", "capture_and_drop"}});
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true);

  auto reported = page_snapshot_when(hud, [](const Json& s) { return !s["health"].empty(); });
  ASSERT_TRUE(reported) << program.stderr_so_far();
  const Json entry = (*reported)["health"][0];
  EXPECT_EQ(entry["kind"], "captureFailed");
  EXPECT_EQ(entry["message"],
            "Tarnwick found no screen-capture tool that works in this session, so no screenshot "
            "was taken.");
  EXPECT_EQ(entry["userAction"],
            "Install grim and slurp (wlroots desktops) or maim (X11); on GNOME or KDE under "
            "Wayland press PrtSc and use Drop Latest Screenshot.");
  EXPECT_TRUE(program.stderr_shows(
      "tarnwick: the capture tool reported: the capture process could not be started: no "
      "screen-capture tool for this session on PATH (looked for grim with slurp under Wayland "
      "and maim under X11)\n"))
      << program.stderr_so_far();
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A PNG put on the X clipboard by xclip is read by the HUD's paste, stored, and added to
// the Drop in flight, whose strip shows it.
TEST_F(AreaCaptureTest, AnImageOnTheClipboardIsPastedIntoTheDropsStrip) {
  const auto image = root_ / "copied.png";
  std::ofstream(image, std::ios::binary) << capture::testing::make_png(37, 23);
  RunningProgram program(TARNWICK_BINARY);
  const auto urls = window_urls(program, {"launcher", "hud"});
  ASSERT_EQ(urls.size(), 2u);
  ASSERT_TRUE(marker_appears());
  PageClient launcher(urls.at("launcher"));
  PageClient hud(urls.at("hud"));
  start_capture(program, launcher);
  ASSERT_TRUE(drag({200, 150}, {60, 40}));
  auto begun = page_snapshot_when(hud, [](const Json& s) { return !s["activeDrop"].is_null(); });
  ASSERT_TRUE(begun) << program.stderr_so_far();
  const std::string drop_id = (*begun)["activeDrop"]["dropId"];

  // xclip stays behind to serve the clipboard and holds none of the run's streams.
  const exec::Bounded put = exec::run_without_output(
      "xclip", {"-selection", "clipboard", "-t", "image/png", "-i", image.string()}, 10s);
  ASSERT_TRUE(put.succeeded()) << put.stderr;
  auto pasted = hud.invoke("import_clipboard_image", Json{{"expectedDropId", drop_id}});
  ASSERT_TRUE(pasted && (*pasted)["ok"] == true) << (pasted ? pasted->dump() : "no reply");

  auto joined = page_snapshot_when(hud, [](const Json& s) {
    return !s["activeDrop"].is_null() && s["activeDrop"]["contextBundle"]["items"].size() == 2;
  });
  ASSERT_TRUE(joined) << page_snapshot(hud).dump();
  EXPECT_EQ(stored().size(), 2u);
  const std::string pasted_id = (*joined)["activeDrop"]["contextBundle"]["items"][1]["captureId"];
  // The strip shows an image by asking for its preview.
  auto preview = hud.invoke("get_capture_preview", Json{{"captureId", pasted_id}});
  ASSERT_TRUE(preview && (*preview)["ok"] == true) << (preview ? preview->dump() : "no reply");
  EXPECT_EQ((*preview)["value"]["width"], 37);
  EXPECT_EQ((*preview)["value"]["height"], 23);
  EXPECT_EQ((*preview)["value"]["mediaType"], "image/png");

  const int status = program.stop_with(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace tarnwick
