// "Capture and Drop" on an X11 desktop with its real tools: a private Xvfb, maim (whose
// area selection slop draws) dragged with xdotool, and xclip. A dragged area is stored at
// its size, begins a Drop and reaches a tmux pane; a right-click or Escape during the
// selection ends the capture silently; without maim on PATH the capture says that no
// tool was found, and with a maim that fails it names maim; a capture's path goes to
// the X clipboard, from the HUD's Copy path and from the fallback of a Drop whose HUD
// cannot be shown; an image put there joins the Drop's strip.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/desktop_clipboard.hpp"
#include "src/exec/run.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "support/clock.hpp"
#include "support/one_pixel_png.hpp"
#include "support/text.hpp"
#include "tests/tarnwick_run/capture_desk.hpp"
#include "tests/tarnwick_run/tarnwick_run_fixture.hpp"
#include "tests/x11/area_tool_watch.hpp"
#include "tests/x11/private_x_server.hpp"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
using support::Json;
using testing::AreaToolWatch;
using testing::eventually;
using testing::page_snapshot;
using testing::page_snapshot_when;
using testing::ScreenArea;
using testing::ScreenPoint;

// The pointer and keys of the desk, through xdotool.
void desk_input(const std::vector<std::string>& args) {
  const exec::Bounded done = exec::run("xdotool", args, std::nullopt, 30s);
  std::string line = "xdotool";
  for (const auto& arg : args) line += " " + arg;
  ASSERT_TRUE(done.succeeded()) << line << ": " << done.stderr;
}

class AreaCaptureTest : public testing::CaptureDeskTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CaptureDeskTest::SetUp());
    ASSERT_TRUE(x_.ready()) << "Xvfb did not start";
    // An X11 session only: the Wayland tools are not chosen.
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    watch_ = std::make_unique<AreaToolWatch>(x_.display());
    ASSERT_TRUE(watch_->open());
  }
  void TearDown() override {
    watch_.reset();
    if (outer_started_) {
      (void)exec::run("tmux", {"-f", "/dev/null", "-S", outer(), "kill-server"}, std::nullopt, 10s);
    }
    CaptureDeskTest::TearDown();
  }

  bool area_tool_waits() override { return watch_->pointer_held(); }
  exec::Bounded read_clipboard() override {
    return exec::run("xclip", {"-o", "-selection", "clipboard"}, std::nullopt, 10s);
  }
  exec::Bounded put_image_on_clipboard(const std::filesystem::path& image) override {
    // xclip stays behind to serve the clipboard and holds none of the run's streams.
    return exec::run_without_output(
        "xclip", {"-selection", "clipboard", "-t", "image/png", "-i", image.string()}, 10s);
  }

  std::string outer() const { return (root_ / "outer").string(); }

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
  bool outer_started_ = false;
};

TEST_F(AreaCaptureTest, ADraggedAreaIsStoredAtItsSizeBeginsADropAndReachesAPane) {
  const std::string pane = start_cat_pane();
  ASSERT_NO_FATAL_FAILURE(start_program());
  const std::string key_id = "tmux:" + socket_label() + ":" + pane;
  Json key;
  ASSERT_TRUE(page_snapshot_when(hud(),
                                 [&](const Json& s) {
                                   for (const auto& row : s.value("sessions", Json::array())) {
                                     if (row["key"]["id"] == key_id &&
                                         row["currentCommand"] == "cat")
                                       key = row["key"];
                                   }
                                   return !key.is_null();
                                 }))
      << "the scan did not list " << key_id;

  std::optional<ScreenArea> selected;
  Json begun;
  ASSERT_NO_FATAL_FAILURE(begin_drop_by_drag(
      [&] {
        selected = drag({100, 100}, {240, 160});
        ASSERT_TRUE(selected);
      },
      begun));
  testing::BegunCapture capture;
  ASSERT_NO_FATAL_FAILURE(check_one_capture_began(begun, 240, 160, capture));
  // The pixels from the first corner to the second, both included.
  EXPECT_EQ(capture.size.first, selected->to.x - selected->from.x + 1);
  EXPECT_EQ(capture.size.second, selected->to.y - selected->from.y + 1);

  // Chosen in the HUD: the path is typed into the pane, and the Drop ends.
  auto chosen =
      hud().invoke("select_drop_target", Json{{"key", key}, {"expectedDropId", capture.drop_id}});
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true) << (chosen ? chosen->dump() : "no reply");
  // Settled: delivered, or parked as failed.
  auto settled = page_snapshot_when(hud(), [](const Json& s) {
    return s["activeDrop"].is_null() || s["activeDrop"]["stage"] == "failed";
  });
  ASSERT_TRUE(settled && (*settled)["activeDrop"].is_null())
      << (settled ? (*settled)["activeDrop"].dump() : "the Drop did not settle") << "\n"
      << program().stderr_so_far();
  const std::string typed = tmux({"capture-pane", "-p", "-J", "-t", pane}).stdout;
  EXPECT_NE(typed.find(capture.file.string()), std::string::npos) << typed;
  EXPECT_EQ(page_snapshot(hud())["health"], Json::array());

  // The capture's path goes to the X clipboard, where any other program reads it; the
  // Drop's own notice is dismissed first, so that the copy's notice shows.
  for (const auto& toast : page_snapshot(hud())["toasts"]) {
    ASSERT_TRUE(hud().invoke("dismiss_toast", Json{{"id", toast["id"]}}));
  }
  ASSERT_NO_FATAL_FAILURE(copy_path_to_clipboard(capture));
  EXPECT_TRUE(page_snapshot_when(hud(), [](const Json& s) {
    return !s["toasts"].empty() && s["toasts"][0]["message"] == "Capture path copied.";
  }));

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// The copy-path fallback of a Drop whose HUD cannot be shown, on the real X clipboard.
// The built program's HUD always finds a screen, so the setup is assembled here on the
// in-memory shell, as the setup tests do, with no monitor to place the HUD on and the
// desktop clipboard of this X display.
TEST_F(AreaCaptureTest, ADropWhoseHudCannotBeShownCopiesItsPathToTheClipboard) {
  namespace ws = platform::window_shell;
  ws::FakeAppHandle app(
      ws::FakeShellOptions::with_folders(root_ / "data", root_ / "cache", root_ / "run"));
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
    pasted = read_clipboard().stdout;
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
  ASSERT_NO_FATAL_FAILURE(start_program());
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
    start_capture();
    desk_input({"mousemove", "100", "100"});
    // Held until the tool has let the pointer go, so that it cannot miss it.
    desk_input(c.press);
    EXPECT_TRUE(eventually([&] { return !watch_->pointer_held(); })) << "the tool did not end";
    desk_input(c.release);
  }
  check_cancelled_capture_left_nothing();

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// An X11 session whose PATH has no maim (nor grim and slurp).
TEST_F(AreaCaptureTest, WithoutMaimOnPathTheCaptureSaysNoToolWasFound) {
  const std::string tmux_program(support::trim_white_space(
      exec::run("sh", {"-c", "command -v tmux"}, std::nullopt, 10s).stdout));
  ASSERT_FALSE(tmux_program.empty());
  std::filesystem::create_symlink(tmux_program, root_ / "bin" / "tmux");
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  start_program();
  ::setenv("PATH", ((root_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  ASSERT_FALSE(HasFatalFailure());
  auto chosen = launcher().invoke("plugin:launcher|choose",
                                  Json{{"item", "tarnwick"}, {"row", "capture_and_drop"}});
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true);

  auto reported = page_snapshot_when(hud(), [](const Json& s) { return !s["health"].empty(); });
  ASSERT_TRUE(reported) << program().stderr_so_far();
  const Json entry = (*reported)["health"][0];
  EXPECT_EQ(entry["kind"], "captureFailed");
  EXPECT_EQ(entry["message"],
            "Tarnwick found no screen-capture tool that works in this session, so no screenshot "
            "was taken.");
  EXPECT_EQ(entry["userAction"],
            "Install grim and slurp (wlroots desktops) or maim (X11); on GNOME or KDE under "
            "Wayland press PrtSc and use Drop Latest Screenshot.");
  EXPECT_TRUE(program().stderr_shows(
      "tarnwick: the capture tool reported: the capture process could not be started: no "
      "screen-capture tool for this session on PATH (looked for grim with slurp under Wayland "
      "and maim under X11)\n"))
      << program().stderr_so_far();
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// maim installed but unable to work: its X display cannot be opened. The capture names
// maim as the tool that failed, never says that no tool was found, and the log carries
// maim's own message, whole.
TEST_F(AreaCaptureTest, AMaimThatFailsIsNamedAndItsMessageLogged) {
  const std::string nowhere = "unix:64999";  // no X server listens there
  ::setenv("DISPLAY", nowhere.c_str(), 1);
  start_program();
  ::setenv("DISPLAY", x_.display().c_str(), 1);
  ASSERT_FALSE(HasFatalFailure());
  auto chosen = launcher().invoke("plugin:launcher|choose",
                                  Json{{"item", "tarnwick"}, {"row", "capture_and_drop"}});
  ASSERT_TRUE(chosen && (*chosen)["ok"] == true && (*chosen)["value"] == true);

  auto reported = page_snapshot_when(hud(), [](const Json& s) { return !s["health"].empty(); });
  ASSERT_TRUE(reported) << program().stderr_so_far();
  const Json entry = (*reported)["health"][0];
  EXPECT_EQ(entry["kind"], "captureFailed");
  EXPECT_EQ(entry["message"], "The screen-capture tool maim failed, so no screenshot was taken.");
  EXPECT_EQ(entry["userAction"],
            "Read its message in Tarnwick's diagnostic log, then press the capture shortcut "
            "again.");
  EXPECT_TRUE(
      program().stderr_shows("tarnwick: the capture tool reported: Maim encountered an "
                             "error: Error: Failed to open X display: " +
                             nowhere + "\n"))
      << program().stderr_so_far();
  EXPECT_EQ(program().stderr_so_far().find("no screen-capture tool"), std::string::npos)
      << program().stderr_so_far();
  EXPECT_EQ(stored(), std::vector<std::filesystem::path>());

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

// A PNG put on the X clipboard by xclip is read by the HUD's paste, stored, and added to
// the Drop in flight, whose strip shows it.
TEST_F(AreaCaptureTest, AnImageOnTheClipboardIsPastedIntoTheDropsStrip) {
  ASSERT_NO_FATAL_FAILURE(start_program());
  Json begun;
  ASSERT_NO_FATAL_FAILURE(begin_drop_by_drag(
      [&] {
        ASSERT_TRUE(drag({200, 150}, {60, 40}));
      },
      begun));
  Json preview;
  ASSERT_NO_FATAL_FAILURE(paste_clipboard_image_into_strip(begun["activeDrop"]["dropId"], preview));
  EXPECT_EQ(preview["mediaType"], "image/png");

  EXPECT_TRUE(testing::stops_cleanly(program()));
}

}  // namespace
}  // namespace tarnwick
