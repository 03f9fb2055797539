// The toast panel on the in-memory shell's panel model: the driver's show and hide
// decisions, the focus rule, the placement at the top of the work area and the height
// reports of the page.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/resize_toast_to_content.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/windows/hud_state.hpp"
#include "src/windows/toast_driver.hpp"
#include "src/windows/toast_panel.hpp"
#include "support/json.hpp"

namespace tarnwick::windows::toast_window {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace ws = platform::window_shell;
using Outcome = core::ToastOutcome;

// Polls because the driver works on another thread. The condition is tested before the clock, so a
// slow success still counts; after about ten seconds the answer is false, which fails the caller's
// assertion instead of hanging the test.
bool toast_eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Keeps the order of the pairs: the first one becomes the front toast, the only one the driver
// looks at.
core::AppSnapshot with_toasts(std::vector<std::pair<std::uint64_t, Outcome>> toasts) {
  core::AppSnapshot snapshot;
  for (const auto& [id, outcome] : toasts) {
    core::Toast toast;
    toast.id = id;
    toast.outcome = outcome;
    toast.message = "Tarnwick did something.";
    snapshot.toasts.push_back(toast);
  }
  return snapshot;
}

// A 1440 x 900 screen (menu bar 25 pt) and a 1920 x 1080 screen to its right.
const ws::NativeScreen kPrimary{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 875}};
// The visible frame starts at y 40 and is 1040 high, so its top edge is at 1080.
const ws::NativeScreen kSecond{Rect{1440, 0, 1920, 1080}, Rect{1440, 40, 1920, 1040}};

// One shell with its snapshot cell and, where a test starts it, a driver. TOAST_PANEL belongs to
// the process, not to the rig, so it is cleared at both ends to keep a number from one test out of
// the next.
struct ToastRig {
  ToastRig() {
    hud_window::reset_window_state();
    TOAST_PANEL = 0;
    // Process 42 is the application the user is working in. The tests check that it stays
    // frontmost, which shows that a toast did not activate Tarnwick.
    app.desktop().applications().add(platform::RunningApplication{
        42, platform::ActivationPolicy::Regular, "Terminal", "com.apple.Terminal", false, true});
  }
  ~ToastRig() {
    // Assigning an empty jthread requests a stop and joins the old thread. After that the driver
    // posts nothing more, so the drain below deals with the last of its closures, which hold a
    // reference to app.
    driver = {};
    app.drain_main_thread();
    TOAST_PANEL = 0;
  }
  // A failed assertion in here returns only from this helper; the test body goes on.
  void on_main(const std::function<void()>& work) { ASSERT_TRUE(app.on_main_thread(work)); }
  std::optional<ws::NativePanel> panel() {
    return app.desktop().panels().panel(TOAST_PANEL.load());
  }
  bool visible() { return panel() && panel()->visible; }
  // The number is checked first because 0 means that no panel has been built.
  bool key() { return TOAST_PANEL.load() != 0 && app.desktop().panels().is_key(TOAST_PANEL); }
  std::optional<std::int32_t> frontmost() {
    auto front = app.desktop().applications().frontmost();
    return front ? std::optional(front->pid) : std::nullopt;
  }

  std::shared_ptr<core::SnapshotCell> snapshots =
      std::make_shared<core::SnapshotCell>(core::AppSnapshot{});
  ws::FakeAppHandle app;
  // Declared after app, so it is destroyed first and the thread never outlives the shell it refers
  // to.
  std::jthread driver;
};

// Runs one memory through a sequence of snapshots, so each case depends on the ones before it and
// their order matters.
TEST(ToastDriver, ShowsANewFirstToastOnceAndHidesOnceWhenTheListEmpties) {
  using Kind = ToastStep::Kind;
  struct Case {
    const char* why;
    std::vector<std::pair<std::uint64_t, Outcome>> toasts;
    // Compared with the outcome included; a step that shows nothing carries the default, Success.
    ToastStep expected;
  };
  const Case cases[] = {
      {"nothing shown, nothing to show", {}, {}},
      {"a first toast is shown", {{1, Outcome::Success}}, {Kind::Show, Outcome::Success}},
      {"the same first toast again does nothing", {{1, Outcome::Success}}, {}},
      {"a second toast behind it changes nothing",
       {{1, Outcome::Success}, {2, Outcome::Failure}},
       {}},
      {"the same id with a new outcome is shown again",
       {{1, Outcome::Failure}},
       {Kind::Show, Outcome::Failure}},
      {"a replacing toast is shown without a hide",
       {{2, Outcome::Failure}},
       {Kind::Show, Outcome::Failure}},
      {"the list running empty hides", {}, {Kind::Hide}},
      {"and only once", {}, {}},
      {"a toast after the hide is shown", {{2, Outcome::Failure}}, {Kind::Show, Outcome::Failure}},
  };
  ToastDriverMemory memory;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(memory.next(with_toasts(c.toasts)), c.expected);
  }
}

// Takes a toast through the whole path, from publication over the driver thread to the panel: a
// quiet Success, then the same id as a Failure that takes key focus, then an empty list.
TEST(ToastDriver, FollowsTheSnapshotsFocusingOnlyToastsThatWaitForTheUser) {
  ToastRig rig;
  rig.app.desktop().panels().set_screens({kPrimary});
  // A toast present when the driver starts waits for the next publication.
  rig.snapshots->publish(with_toasts({{1, Outcome::Success}}));
  rig.driver = start_driver(rig.app, rig.snapshots);
  // Gives the driver time to act wrongly: had it posted a show, the drain would run it and the
  // window would exist.
  std::this_thread::sleep_for(20ms);
  rig.app.drain_main_thread();
  EXPECT_FALSE(rig.app.has_window("toast"));

  ::testing::internal::CaptureStdout();
  // The same toast again, but as a new version. The memory is still empty, so it counts as new.
  rig.snapshots->publish(with_toasts({{1, Outcome::Success}}));
  ASSERT_TRUE(toast_eventually([&] { return rig.visible(); }));
  EXPECT_FALSE(rig.key());
  EXPECT_EQ(rig.frontmost(), 42);
  // Across the whole top of the work area.
  EXPECT_EQ(rig.panel()->frame, (Rect{0, 715, 1440, 160}));

  // Only the outcome changes, which is enough for a second show. The panel becomes key while
  // process 42 stays frontmost.
  rig.snapshots->publish(with_toasts({{1, Outcome::Failure}}));
  ASSERT_TRUE(toast_eventually([&] { return rig.key(); }));
  EXPECT_TRUE(rig.visible());
  EXPECT_EQ(rig.frontmost(), 42);

  rig.snapshots->publish(with_toasts({}));
  ASSERT_TRUE(toast_eventually([&] { return !rig.visible(); }));
  // Lets posted work finish before the captured output is read.
  rig.app.drain_main_thread();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[toast-window] built: class=TarnwickToastPanel "
                             "NonactivatingPanel=true hidesOnDeactivate=false\n"));
  // The text spans two lines, so it also checks that the focus line comes directly before the
  // shown line.
  EXPECT_THAT(out, HasSubstr("[toast-window] success or refusal toast: no focus acquisition at "
                             "all\n[toast-window] shown: class=TarnwickToastPanel "
                             "NonactivatingPanel=true isKeyWindow=false outcome=Success\n"));
  EXPECT_THAT(out, HasSubstr("[toast-window] modal toast: makeKeyWindow only — the application "
                             "was deliberately NOT activated\n[toast-window] shown: "
                             "class=TarnwickToastPanel NonactivatingPanel=true isKeyWindow=true "
                             "outcome=Failure\n"));
  EXPECT_THAT(out, HasSubstr("[toast-window] document url: "));

  const ws::PanelConfig config = rig.panel()->config;
  EXPECT_EQ(config.style_mask, 128u);
  EXPECT_EQ(config.level, 3);
  EXPECT_EQ(config.collection_behavior, 257u);
  EXPECT_FALSE(config.opaque);
  EXPECT_FALSE(config.has_shadow);
  EXPECT_FALSE(config.can_hide);
  EXPECT_EQ(config.content_label, "toast");
  EXPECT_EQ(config.content_autoresizing_mask, 18u);
  EXPECT_EQ(rig.app.window_config("toast")->page, "toast.html");
  EXPECT_EQ(rig.app.window_config("toast")->title, "Tarnwick toast");

  // The driver ends with the cell.
  rig.snapshots->close();
  // Closing the cell ends the wait without a new version, so drive returns. Without the close this
  // join would block, as nothing has requested a stop.
  rig.driver.join();
}

// Goes through the choices of work area in turn: the HUD's screen, the toast's own screen, and no
// screen at all.
TEST(ToastPanel, ShownAtTheTopOfTheHudsDisplayWhileTheHudIsUp) {
  ToastRig rig;
  ws::AppKitPanels& panels = rig.app.desktop().panels();
  panels.set_screens({kPrimary, kSecond});
  ws::PanelConfig hud;
  hud.class_name = "TarnwickHudPanel";
  // An x of 2000 lies on the second screen, which runs from 1440 to 3360.
  hud.frame = Rect{2000, 400, 640, 320};
  hud_window::HUD_PANEL = panels.create(hud);
  hud_window::HUD_VISIBLE = true;
  rig.on_main([&] { ASSERT_TRUE(show_on_main_thread(rig.app, Outcome::Refusal)); });
  // The top edge is 40 + 1040 = 1080, so y is 1080 - 160 = 920.
  EXPECT_EQ(rig.panel()->frame, (Rect{1440, 920, 1920, 160}));

  // Without the HUD: the display the toast panel is on.
  hud_window::HUD_VISIBLE = false;
  // The first show left the panel on the second screen; this moves it to the primary one, where
  // the next show must keep it.
  rig.on_main([&] { panels.set_frame(TOAST_PANEL, Rect{100, 100, 640, 160}); });
  rig.on_main([&] { ASSERT_TRUE(show_on_main_thread(rig.app, Outcome::Refusal)); });
  EXPECT_EQ(rig.panel()->frame, (Rect{0, 715, 1440, 160}));

  panels.set_screens({});
  // The panel already exists, so the error comes from the placement and not from the build.
  rig.on_main([&] {
    EXPECT_EQ(show_on_main_thread(rig.app, Outcome::Refusal).error(),
              "no NSScreen available to place the toast on");
  });
  EXPECT_EQ(ns_window_ref(rig.app, "hud").error(), "ns_window_ref: hud is not the toast window");
}

TEST(ToastPanel, OffTheMainThreadNothingIsBuiltAndTheHalfBuiltWindowGoes) {
  ToastRig rig;
  // Called straight from the test's thread. The shell window is created before the thread check
  // fails, which leaves a half-built window to remove.
  EXPECT_EQ(show_on_main_thread(rig.app, Outcome::Success).error(),
            "the panel must be built on the main thread");
  // The removal is posted to the main thread, so it has to run before the window is looked for.
  rig.app.drain_main_thread();
  EXPECT_FALSE(rig.app.has_window("toast"));
  EXPECT_EQ(TOAST_PANEL.load(), 0);
  // Hiding before any toast does nothing.
  rig.on_main([&] { hide_on_main_thread(rig.app); });
}

// The work area is the full 900 points, so each expected y is simply 900 less the height.
TEST(ToastPanel, HeightReportsKeepTheTopEdge) {
  ToastRig rig;
  rig.app.desktop().panels().set_screens(
      {ws::NativeScreen{Rect{0, 0, 1440, 900}, Rect{0, 0, 1440, 900}}});
  // No toast window yet: nothing to do.
  rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, 300)); });
  rig.on_main([&] { ASSERT_TRUE(show_on_main_thread(rig.app, Outcome::Success)); });
  ASSERT_EQ(rig.panel()->frame, (Rect{0, 740, 1440, 160}));
  struct Case {
    const char* why;
    double reported;
    double height;
  };
  // Every report starts from the height the previous case left: 96.4 is measured against 96 and
  // ignored, and 96.5 is then exactly half a point away and applied.
  const Case cases[] = {
      {"raised to 24", 10, 24},
      {"cut to the work height", 2000, 900},
      {"a page height", 96, 96},
      {"under half a point is ignored", 96.4, 96},
      {"half a point is applied", 96.5, 96.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, c.reported)); });
    EXPECT_EQ(rig.panel()->frame, (Rect{0, 900 - c.height, 1440, c.height}));
  }
}

// Calls the command directly with heights that are not finite, then sends a good one through the
// dispatcher by its name.
TEST(ToastCommands, ResizeWarnsAboutNonFiniteHeightsAndAnswersNull) {
  ToastRig rig;
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  ws::FakeShellOptions options;
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  // A shell of its own, because the invoke hook is handed over at construction. The rig still
  // clears TOAST_PANEL before and after.
  ws::FakeAppHandle app(std::move(options));
  ASSERT_TRUE(app.on_main_thread([&] { ASSERT_TRUE(show_on_main_thread(app, Outcome::Failure)); }));

  ::testing::internal::CaptureStderr();
  // A height that is not finite is answered with success and a warning, and the panel keeps its
  // 160 points.
  EXPECT_TRUE(commands::resize_toast_to_content(app, std::numeric_limits<double>::infinity()));
  EXPECT_TRUE(commands::resize_toast_to_content(app, std::numeric_limits<double>::quiet_NaN()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[toast-window] ignoring a non-finite content height: inf\n"));
  EXPECT_THAT(err, HasSubstr("[toast-window] ignoring a non-finite content height: nan\n"));
  EXPECT_EQ(app.desktop().panels().panel(TOAST_PANEL)->frame.height, 160);

  const ws::InvokeResult answer =
      app.invoke_and_wait("toast", "resize_toast_to_content", {{"height", 61}});
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  // The top edge stays at 814 + 61 = 875, where the panel of 160 points had it from y 715.
  EXPECT_EQ(app.desktop().panels().panel(TOAST_PANEL)->frame, (Rect{0, 814, 1440, 61}));
}

}  // namespace
}  // namespace tarnwick::windows::toast_window
