// The HUD on the in-memory shell's panel model and the real core actor: its sizing and
// placement rules, the presentation driver, key loss, the browse shortcut, the failed-show
// fallbacks, the capture hooks and the HUD commands. Timings are set through the managed
// HudTimings: the clock is the test's, and delays return at once (recorded).

#include "src/windows/hud_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/actor/drop/drop_id.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/core_msg.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/running_core_fixture.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/presentation_coordinator.hpp"
#include "src/capture_store/store_fixture.hpp"
#include "src/commands/resize_hud_to_content.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/windows/browse_hud.hpp"
#include "src/windows/browse_seat.hpp"
#include "src/windows/hud_capture_restore.hpp"
#include "src/windows/hud_drag_probe.hpp"
#include "src/windows/hud_fallbacks.hpp"
#include "src/windows/hud_geometry.hpp"
#include "src/windows/hud_key_loss.hpp"
#include "src/windows/hud_panel.hpp"
#include "src/windows/hud_presentation.hpp"
#include "support/json.hpp"

namespace tarnwick::windows::hud_window {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace ws = platform::window_shell;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::chrono::milliseconds kPoll = HudTimings{}.drag_poll;

bool eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class RecordingClipboard final : public capture::ClipboardPort {
 public:
  support::Result<void, capture::ClipboardWriteError> write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    writes_.emplace_back(text);
    return {};
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> writes_;
};

// The coordinator of show attempts is one per process, as in the application, whose one
// core never hands out a Drop id twice. Each rig's core numbers its Drops past every
// earlier rig's, so that a repeated or reordered run meets no outcome of an earlier rig.
void number_drops_past_earlier_rigs(core::CoreState& state) {
  static std::atomic<std::uint64_t> rigs{0};
  constexpr std::uint64_t kDropsPerRig = 1000;
  state.drop.ids = core::DropIds((rigs.fetch_add(1) + 1) * kDropsPerRig);
}

// Stands between the HUD and the core, passing every message on in order, and notes
// each Drop the HUD asks the core to mark presented.
class MarkRelay {
 public:
  explicit MarkRelay(core::testing::RunningCore& core)
      : core_(*core.handle), handle_(queue_, core.clock), thread_([this] { relay(); }) {}
  ~MarkRelay() { queue_->close(); }

  const core::CoreHandle& handle() const { return handle_; }
  std::vector<std::string> marked() const {
    std::lock_guard lock(mutex_);
    return marked_;
  }

 private:
  void relay() {
    while (std::optional<core::CoreMsg> message = queue_->receive()) {
      if (const auto* mark = std::get_if<core::msg::MarkDropPresentedIf>(&*message)) {
        std::lock_guard lock(mutex_);
        marked_.push_back(mark->drop_id);
      }
      core_.send(std::move(*message));
    }
  }

  core::CoreHandle core_;
  std::shared_ptr<core::CoreQueue> queue_ =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  core::CoreHandle handle_;
  mutable std::mutex mutex_;
  std::vector<std::string> marked_;
  std::jthread thread_;
};

// The core, the capture store and the shell, with the HUD's clock in the test's hands.
// With `relay_marks` the shell reaches the core through a MarkRelay.
struct HudRig {
  explicit HudRig(bool relay_marks = false) {
    if (relay_marks) relay.emplace(core);
    reset_window_state();
    HudTimings timings;
    timings.now = [this] { return MonotonicInstant(std::chrono::milliseconds(clock_ms.load())); };
    timings.sleep = [this](std::chrono::milliseconds delay) {
      // The drag probe's polls only yield; every other delay is recorded.
      if (delay == kPoll) {
        std::this_thread::sleep_for(1ms);
        return;
      }
      std::lock_guard lock(mutex);
      sleeps.push_back(delay);
    };
    app.manage(timings);
    app.manage(relay ? relay->handle() : *core.handle);
    app.manage(BrowseSeat{});
    store.open();
    capture::InteractiveCaptureSeams seams;
    seams.pool = std::make_shared<support::BlockingPool>("hud-test", 1);
    seams.clock = core.clock;
    session = std::make_shared<capture::CaptureSession>(
        store.shared_store(), capture::StagingArea(store.root() / "staging"), clipboard, nullptr,
        std::move(seams));
    app.manage(session);
  }
  ~HudRig() {
    driver = {};
    app.drain_main_thread();
  }

  // As the setup sequence does, on the main thread.
  void start() {
    on_main([&] { driver = setup_and_drive(app, core.snapshots); });
  }
  void on_main(const std::function<void()>& work) { ASSERT_TRUE(app.on_main_thread(work)); }
  core::AppSnapshot snapshot() { return *core.handle->snapshot(); }
  std::string begin_drop(const std::string& capture_id) {
    auto start = core.handle->begin_drop(capture_id, core.clock->now());
    return std::get<core::DropStart::Started>(start->value).drop_id;
  }
  std::optional<ws::NativePanel> panel() { return app.desktop().panels().panel(HUD_PANEL.load()); }
  bool panel_visible() { return panel() && panel()->visible; }
  // Waits until a show has finished on the main thread: the panel is ordered in before it
  // is made key, and a resign before then would find no key to take away.
  bool shown() {
    return eventually(
        [&] { return panel_visible() && app.desktop().panels().is_key(HUD_PANEL.load()); });
  }

  std::atomic<std::int64_t> clock_ms{1'000'000};
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> sleeps;
  capture_store::testing::StoreFixture store;
  core::testing::RunningCore core{core::CoreBoot{}, number_drops_past_earlier_rigs};
  std::optional<MarkRelay> relay;
  std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
  std::shared_ptr<capture::CaptureSession> session;
  ws::FakeAppHandle app;
  std::jthread driver;
};

// ---- sizing rules ----

TEST(HudGeometry, HeightsAndWidthsFollowTheScreen) {
  struct Case {
    const char* why;
    double value;
    double visible;
    double expected;
  };
  const Case heights[] = {
      {"a short page is raised to the minimum", 50, 900, 120},
      {"a tall page is cut to the screen", 2000, 900, 900},
      {"a screen lower than the minimum gives its whole height", 50, 100, 100},
      {"a NaN visible height leaves the page height", 300, kNaN, 300},
  };
  for (const auto& c : heights) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(clamp_content_height(c.value, c.visible), c.expected);
  }
  const Case widths[] = {
      {"40 root ems", 18, 1440, 720},
      {"at most 90 % of the screen", 18, 700, 630},
      {"no usable root em gives 640", 0, 1440, 640},
      {"a NaN root em gives 640", kNaN, 1440, 640},
      {"a NaN screen width is ignored", 16, kNaN, 640},
  };
  for (const auto& c : widths) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(hud_width(c.value, c.visible), c.expected);
  }
}

TEST(HudGeometry, AMovedHudKeepsItsPlaceButStaysOnScreen) {
  const Rect visible{0, 0, 1440, 875};
  // Keeps x and the vertical centre.
  EXPECT_EQ(kept_in_place(visible, Rect{100, 300, 640, 200}, 640, 300), (Rect{100, 250, 640, 300}));
  // Pushed back inside at the top right.
  EXPECT_EQ(kept_in_place(visible, Rect{1300, 800, 640, 200}, 640, 300),
            (Rect{800, 575, 640, 300}));
  EXPECT_TRUE(matches_work_area(Rect{0, 0, 1440, 875}, Rect{1.4, 25, 1441.4, 873.6}));
  EXPECT_FALSE(matches_work_area(Rect{0, 0, 1440, 875}, Rect{1.5, 25, 1440, 875}));
}

// ---- the panel ----

TEST(HudPanel, BuiltAsANonActivatingFloatingPanelHostingTheHudPage) {
  HudRig rig;
  ::testing::internal::CaptureStdout();
  rig.on_main([&] { ASSERT_TRUE(build_window(rig.app)); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(rig.panel());
  const ws::PanelConfig config = rig.panel()->config;
  EXPECT_EQ(config.class_name, "TarnwickHudPanel");
  EXPECT_EQ(config.style_mask, 128u);
  EXPECT_EQ(config.level, 3);
  EXPECT_EQ(config.collection_behavior, 257u);
  EXPECT_FALSE(config.hides_on_deactivate);
  EXPECT_FALSE(config.opaque);
  EXPECT_EQ(config.content_label, "hud");
  EXPECT_EQ(rig.app.window_config("hud")->page, "hud.html");
  EXPECT_EQ(rig.app.window_config("hud")->title, "Tarnwick HUD");
  EXPECT_THAT(out, HasSubstr("[hud-window] built: class=TarnwickHudPanel NonactivatingPanel=true "
                             "hidesOnDeactivate=false\n"));
  EXPECT_EQ(ns_window_ref(rig.app, "settings").error(),
            "ns_window_ref: settings is not the HUD window");
}

TEST(HudPanel, BuildingOffTheMainThreadDestroysTheHalfBuiltWindow) {
  HudRig rig;
  EXPECT_EQ(build_window(rig.app).error(), "the panel must be built on the main thread");
  rig.app.drain_main_thread();
  EXPECT_FALSE(rig.app.has_window("hud"));
  EXPECT_EQ(HUD_PANEL.load(), 0);
}

TEST(HudPanel, HeightReportsWhileHidden) {
  HudRig rig;
  rig.on_main([&] {
    ASSERT_TRUE(build_window(rig.app));
    apply_hud_frame(rig.app, HUD_PANEL, Rect{400, 300, 640, 320});
  });
  // 0.3 pt is not worth a resize; 0.5 pt is, and the top edge (620) stays.
  rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, 320.3, 16)); });
  EXPECT_EQ(rig.panel()->frame, (Rect{400, 300, 640, 320}));
  EXPECT_EQ(content_height(), 320.3);
  rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, 320.5, 16)); });
  EXPECT_EQ(rig.panel()->frame, (Rect{400, 299.5, 640, 320.5}));
  // While an interactive capture keeps its frame, only the height is stored.
  INTERACTIVE_CAPTURE_HUD_FRAME.set(SavedCaptureFrame{});
  rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, 500, 16)); });
  EXPECT_EQ(rig.panel()->frame.height, 320.5);
  EXPECT_EQ(content_height(), 500);
}

TEST(HudPanel, UserMovesAreToldFromTheProgramsOwn) {
  HudRig rig;
  rig.start();
  rig.begin_drop("c1");
  ASSERT_TRUE(rig.shown());
  const Rect placed = rig.panel()->frame;
  ::testing::internal::CaptureStdout();
  ws::AppKitPanels& panels = rig.app.desktop().panels();
  // Within 1.5 pt of the last applied origin: the program's own move.
  rig.on_main([&] { panels.set_frame(HUD_PANEL, Rect{placed.x + 1.4, placed.y, 640, 320}); });
  EXPECT_FALSE(HUD_USER_MOVED);
  rig.on_main([&] { panels.set_frame(HUD_PANEL, Rect{1300, 800, 640, 320}); });
  rig.on_main([&] { panels.set_frame(HUD_PANEL, Rect{1200, 800, 640, 320}); });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(HUD_USER_MOVED);
  EXPECT_THAT(out, HasSubstr("[hud-window] the user moved the HUD: origin=(1300, 800)\n"));
  EXPECT_EQ(out.find("the user moved the HUD"), out.rfind("the user moved the HUD"));
  // A taller page keeps the moved HUD's x and centre, clamped inside the screen.
  rig.on_main([&] { ASSERT_TRUE(apply_content_height(rig.app, 400, 16)); });
  EXPECT_EQ(rig.panel()->frame, (Rect{800, 475, 640, 400}));
}

TEST(HudPanel, AVanishedDisplayReCentresTheHudOnThePrimaryScreen) {
  HudRig rig;
  ws::DesktopModel& desktop = rig.app.desktop();
  const ws::Monitor primary{"a", Rect{0, 0, 2880, 1800}, Rect{0, 50, 2880, 1750}, 2};
  const ws::Monitor second{"b", Rect{2880, 0, 1920, 1080}, Rect{2880, 0, 1920, 1080}, 1};
  desktop.set_monitors({primary, second});
  // Over the second monitor: (3000, 50) in the primary's logical points.
  desktop.set_cursor_position(ws::Point{6000, 100});
  rig.start();
  rig.begin_drop("c1");
  ASSERT_TRUE(rig.shown());
  EXPECT_EQ(rig.panel()->frame.x, 2880 + (1920 - 640) / 2.0);
  // A change that leaves the display in place does nothing.
  desktop.set_monitors({primary, second});
  rig.app.drain_main_thread();
  EXPECT_EQ(rig.panel()->frame.x, 2880 + (1920 - 640) / 2.0);
  desktop.set_monitors({primary});
  ASSERT_TRUE(eventually([&] { return rig.panel()->frame.x == (1440 - 640) / 2.0; }));
  EXPECT_EQ(PLACEMENT_CENTRE.get(), (Point{720, 462.5}));
}

// ---- key loss ----

TEST(HudKeyLoss, TheActionFollowsTheFactsInOrder) {
  struct Case {
    const char* why;
    KeyLossFacts facts;
    KeyLossAction expected;
  };
  KeyLossFacts shown;
  shown.elapsed = 2500ms;
  shown.visible = true;
  auto with = [&](auto change) {
    KeyLossFacts facts = shown;
    change(facts);
    return facts;
  };
  const Case cases[] = {
      {"another application took key", shown, KeyLossAction::Cancel},
      {"inside the grace", with([](auto& f) { f.in_grace = true; }), KeyLossAction::Reassert},
      {"a drag beats the grace", with([](auto& f) {
         f.in_grace = true;
         f.left_mouse_down = true;
       }),
       KeyLossAction::ProbeNativeDrag},
      {"Finder in front beats a drag", with([](auto& f) {
         f.left_mouse_down = true;
         f.finder_owns_interaction = true;
       }),
       KeyLossAction::Ignore},
      {"hiding suppresses", with([](auto& f) { f.suppressed = true; }), KeyLossAction::Ignore},
      {"Tarnwick kept key", with([](auto& f) { f.app_owns_key = true; }), KeyLossAction::Ignore},
      {"not visible", with([](auto& f) { f.visible = false; }), KeyLossAction::Ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(key_loss_action(c.facts), c.expected);
  }
}

// Resigning at 1.5 s takes key back and the Drop stays; at exactly 2 s too; at 2.5 s
// the Drop is cancelled, or the browse list closed.
TEST(HudKeyLoss, GraceThenCancel) {
  struct Case {
    const char* why;
    std::int64_t after_ms;
    bool browse;
    bool stays;
  };
  const Case cases[] = {
      {"inside the grace", 1500, false, true},
      {"the grace's last instant", 2000, false, true},
      {"after the grace the Drop is cancelled", 2500, false, false},
      {"after the grace the browse list closes", 2500, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HudRig rig;
    rig.start();
    if (c.browse) {
      ASSERT_TRUE(rig.core.handle->begin_browse());
    } else {
      rig.begin_drop("c1");
    }
    ASSERT_TRUE(rig.shown());
    rig.clock_ms += c.after_ms;
    rig.app.desktop().panels().resign_key_to_other_application();
    rig.app.drain_main_thread();
    if (c.stays) {
      ASSERT_TRUE(eventually([&] { return rig.app.desktop().panels().is_key(HUD_PANEL); }));
      rig.app.drain_main_thread();
      EXPECT_TRUE(rig.snapshot().active_drop.has_value());
    } else {
      ASSERT_TRUE(eventually([&] {
        const core::AppSnapshot s = rig.snapshot();
        return !s.active_drop && !s.active_browse;
      }));
      ASSERT_TRUE(eventually([&] { return !rig.panel_visible(); }));
    }
  }
}

TEST(HudKeyLoss, FinderInFrontAndHidingNeverCancel) {
  HudRig rig;
  rig.start();
  rig.begin_drop("c1");
  ASSERT_TRUE(rig.shown());
  rig.clock_ms += 10'000;
  platform::RunningApplication finder;
  finder.pid = 7;
  finder.bundle_identifier = "com.apple.finder";
  finder.active = true;
  rig.app.desktop().applications().add(finder);
  rig.on_main([&] { decide_key_loss(rig.app); });
  rig.app.drain_main_thread();
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
  // Hiding orders the key panel out, which resigns key: never a cancel.
  rig.app.desktop().applications().remove(7);
  rig.on_main([&] { rig.app.desktop().panels().make_key(HUD_PANEL); });
  rig.on_main([&] { hide_on_main_thread(rig.app); });
  rig.app.drain_main_thread();
  EXPECT_FALSE(rig.panel_visible());
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
}

// ---- the native drag probe ----

TEST(HudDragProbe, OneProbeForTwoResignsAndItsOutcomes) {
  struct Case {
    const char* why;
    bool drop_on_hud;
    bool stays;
  };
  const Case cases[] = {
      {"files dropped on an editable Drop's HUD keep it", true, true},
      {"released elsewhere after the grace cancels", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HudRig rig;
    rig.start();
    rig.begin_drop("c1");
    ASSERT_TRUE(rig.shown());
    rig.clock_ms += 10'000;
    ws::AppKitPanels& panels = rig.app.desktop().panels();
    panels.set_left_mouse_down(true);
    panels.resign_key_to_other_application();
    ASSERT_TRUE(eventually([] { return NATIVE_DRAG_PROBE_ACTIVE.load(); }));
    const std::uint64_t token = NATIVE_DRAG_PROBE_TOKEN;
    // A second decision while the probe runs changes nothing.
    rig.on_main([&] { decide_key_loss(rig.app); });
    EXPECT_EQ(NATIVE_DRAG_PROBE_TOKEN, token);
    if (c.drop_on_hud) {
      ws::WebviewEvent event{"hud", ws::DragDropEvent{ws::DragDropEvent::Kind::Drop, {}, 0, 0}};
      rig.on_main([&] { handle_webview_event(event); });
      event.drag.kind = ws::DragDropEvent::Kind::Leave;
      rig.on_main([&] { handle_webview_event(event); });  // a drop stays a drop
    }
    panels.set_left_mouse_down(false);
    ASSERT_TRUE(eventually([&] { return !NATIVE_DRAG_PROBE_ACTIVE; }));
    rig.app.drain_main_thread();
    if (c.stays) {
      ASSERT_TRUE(eventually([&] { return panels.is_key(HUD_PANEL); }));
      EXPECT_TRUE(rig.snapshot().active_drop.has_value());
    } else {
      ASSERT_TRUE(eventually([&] { return !rig.snapshot().active_drop; }));
    }
  }
}

TEST(HudDragProbe, HoldingTheButtonWithoutTouchingTheHudTimesOut) {
  HudRig rig;
  // Every poll moves the test clock by the poll interval.
  HudTimings timings = *rig.app.try_state<HudTimings>();
  timings.sleep = [&rig](std::chrono::milliseconds delay) { rig.clock_ms += delay.count(); };
  *rig.app.try_state<HudTimings>() = timings;
  rig.start();
  rig.begin_drop("c1");
  ASSERT_TRUE(rig.shown());
  rig.clock_ms += 10'000;
  rig.app.desktop().panels().set_left_mouse_down(true);
  ::testing::internal::CaptureStdout();
  rig.app.desktop().panels().resign_key_to_other_application();
  const bool cancelled = eventually([&] { return !rig.snapshot().active_drop; });
  rig.app.drain_main_thread();
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(cancelled);
  EXPECT_THAT(out, HasSubstr("native drag probe settled: outcome=TimedOut editable_drop=false"));
}

// ---- the presentation driver ----

TEST(HudPresentation, ADropWinsOverBrowseAndAReplacingDropIsMarkedOnce) {
  HudPresentationState state;
  const PresentedDrop one{"c1", "drop-1"};
  const PresentedDrop two{"c2", "drop-2"};
  EXPECT_EQ(state.presented(false, one), one);
  EXPECT_EQ(state.presented(false, one), std::nullopt);
  EXPECT_EQ(state.presented(false, two), two);
  EXPECT_EQ(state.presented(true, std::nullopt), std::nullopt);
  EXPECT_TRUE(state.visible);
}

TEST(HudPresentation, ShowsTheDropMarksItPresentedAndHidesAfterTheExitMotion) {
  HudRig rig;
  rig.start();
  ::testing::internal::CaptureStdout();
  const std::string drop = rig.begin_drop("shown-c1");
  // The show ended the coordinator's attempt as presented (after its lines).
  const bool presented = eventually([&] {
    auto state = capture::PresentationCoordinator::shared().state_of({"shown-c1", drop});
    return state && state->kind == capture::CoordinatedPresentationState::Kind::Presented;
  });
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), HasSubstr("[hud-window] shown: "));
  ASSERT_TRUE(presented);
  EXPECT_TRUE(rig.panel_visible());
  EXPECT_TRUE(HUD_VISIBLE);
  EXPECT_TRUE(rig.app.desktop().panels().is_key(HUD_PANEL));

  ASSERT_TRUE(rig.core.handle->cancel_drop_if(drop, rig.core.clock->now()));
  ASSERT_TRUE(eventually([&] { return !rig.panel_visible(); }));
  std::lock_guard lock(rig.mutex);
  EXPECT_THAT(rig.sleeps, ::testing::Contains(80ms));
}

// A Drop begun while the browse list is up takes the HUD over as it is: the core closes
// the list, the panel is neither hidden nor shown again, and the Drop is marked once.
TEST(HudPresentation, ADropOverAnOpenBrowseListTakesTheHudWithoutAHide) {
  HudRig rig(true);
  rig.start();
  ::testing::internal::CaptureStdout();
  shortcut_action(rig.app)();
  ASSERT_TRUE(rig.shown());
  ASSERT_TRUE(rig.snapshot().active_browse.has_value());

  const std::string drop = rig.begin_drop("over-browse-c1");
  ASSERT_TRUE(eventually([&] { return !rig.relay->marked().empty(); }));
  EXPECT_EQ(rig.relay->marked(), std::vector<std::string>{drop});
  const core::AppSnapshot taken = rig.snapshot();
  EXPECT_FALSE(taken.active_browse.has_value());
  ASSERT_TRUE(taken.active_drop.has_value());
  EXPECT_TRUE(rig.panel_visible());
  EXPECT_TRUE(rig.app.desktop().panels().is_key(HUD_PANEL));
  {
    std::lock_guard lock(rig.mutex);
    EXPECT_THAT(rig.sleeps, ::testing::Not(::testing::Contains(80ms)));
  }

  // A later snapshot of the same Drop marks nothing; the driver reads snapshots in order,
  // so once the hide after the cancel is under way, it has read that one.
  core::ToastRequest notice;
  notice.message = "A notice while the Drop is up.";
  ASSERT_TRUE(rig.core.handle->show_toast(notice).value_or(false));
  ASSERT_TRUE(rig.core.handle->cancel_drop_if(drop, rig.core.clock->now()));
  ASSERT_TRUE(eventually([&] { return !rig.panel_visible(); }));
  EXPECT_EQ(rig.relay->marked(), std::vector<std::string>{drop});
  const std::string out = ::testing::internal::GetCapturedStdout();
  std::size_t shows = 0;
  for (std::size_t at = out.find("[hud-window] shown: "); at != std::string::npos;
       at = out.find("[hud-window] shown: ", at + 1)) {
    ++shows;
  }
  EXPECT_EQ(shows, 1U) << out;
}

// The driver follows a cell that holds that Drop's snapshot and is closed after it: it
// answers the snapshot before it learns that none follows, and a show waits for the main
// thread, so once the driver has ended, a show it made is on the panel.
TEST(HudPresentation, ADropWithoutAnAvailableItemIsNotShown) {
  HudRig rig;
  const std::string drop = rig.begin_drop("c1");
  ASSERT_TRUE(rig.core.handle->refuse_drop_bundle_item(
      drop, "c1", core::ContextBundleAvailability::MissingFile, rig.core.clock->now()));
  auto snapshots = std::make_shared<core::SnapshotCell>(rig.snapshot());
  snapshots->close();
  rig.on_main([&] { rig.driver = setup_and_drive(rig.app, snapshots); });
  rig.driver.join();
  rig.app.drain_main_thread();
  EXPECT_FALSE(rig.panel_visible());
  EXPECT_TRUE(rig.clipboard->writes().empty());
}

// ---- the fallbacks ----

TEST(HudFallbacks, AFailedDropShowIsReleasedCopiedAndSettled) {
  HudRig rig;
  auto stored = rig.store.store().create(*rig.session->interactive.pool, "png-bytes");
  ASSERT_TRUE(stored);
  // No monitor: the show cannot place the HUD.
  rig.app.desktop().set_monitors({});
  rig.start();
  const std::string drop = rig.begin_drop(stored->id);
  ASSERT_TRUE(eventually([&] { return rig.clipboard->writes().size() == 1; }));
  EXPECT_EQ(rig.clipboard->writes()[0], stored->path.string());
  ASSERT_TRUE(eventually([&] {
    const core::AppSnapshot s = rig.snapshot();
    return !s.active_drop && !s.toasts.empty();
  }));
  EXPECT_EQ(rig.snapshot().toasts[0].message, "Capture path copied.");
  // The fallback holds the presentations lock from before its toast until it has recorded
  // its outcome: once the lock is ours, the outcome is there.
  capture::PresentationCoordinator& coordinator = capture::PresentationCoordinator::shared();
  std::unique_lock settled = coordinator.lock_presentations();
  const auto state = coordinator.state_of({stored->id, drop});
  ASSERT_TRUE(state);
  EXPECT_EQ(state->kind, capture::CoordinatedPresentationState::Kind::Degraded);
}

TEST(HudFallbacks, ASupersededOrPresentedDropIsLeftAlone) {
  HudRig rig;
  auto stored = rig.store.store().create(*rig.session->interactive.pool, "png-bytes");
  ASSERT_TRUE(stored);
  const std::string drop = rig.begin_drop(stored->id);
  capture::PresentationCoordinator& coordinator = capture::PresentationCoordinator::shared();
  const PresentedDrop pair{stored->id, drop};
  auto first = coordinator.begin_attempt(stored->id, drop);
  auto second = coordinator.begin_attempt(stored->id, drop);
  // A later attempt took over: nothing at all.
  degrade_after_failed_drop_show(rig.app, pair, first->attempt);
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
  // The HUD marked it presented meanwhile: the core refuses the release, nothing copied.
  ASSERT_TRUE(rig.core.handle->mark_drop_presented_if(drop));
  degrade_after_failed_drop_show(rig.app, pair, second->attempt);
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
  EXPECT_TRUE(rig.clipboard->writes().empty());
}

// ---- the browse shortcut ----

TEST(BrowseHud, OpenRaiseAndRefuse) {
  HudRig rig;
  rig.start();
  const std::function<void()> press = shortcut_action(rig.app);
  press();
  ASSERT_TRUE(rig.shown());
  EXPECT_TRUE(rig.snapshot().active_browse.has_value());
  // Again: only key goes back to the HUD (another panel took it, unnoticed).
  ws::AppKitPanels& panels = rig.app.desktop().panels();
  const std::int64_t other = panels.create(ws::PanelConfig{});
  rig.on_main([&] {
    SUPPRESS_RESIGN_CANCEL = true;
    panels.make_key(other);
    SUPPRESS_RESIGN_CANCEL = false;
  });
  press();
  ASSERT_TRUE(eventually([&] { return rig.app.desktop().panels().is_key(HUD_PANEL); }));

  ASSERT_TRUE(rig.core.handle->cancel_browse());
  rig.begin_drop("c1");
  ::testing::internal::CaptureStdout();
  press();
  const bool refused = eventually([&] {
    for (const auto& toast : rig.snapshot().toasts) {
      if (toast.message == browse_refused_toast().message) return true;
    }
    return false;
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(refused);
  EXPECT_THAT(out, HasSubstr("[hud-window] ⌥⌘P while a drop is in flight: the drop's HUD stays"));
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
}

// The list's rows include the panes of the SSH hosts, so opening it asks for a fresh
// look at them.
TEST(BrowseHud, OpeningTheListAsksForARemoteScanOfTheListedHosts) {
  HudRig rig;
  auto added = rig.core.handle->add_remote_host("build", std::nullopt, rig.core.clock->now());
  ASSERT_TRUE(added && added->has_value());
  // Adding the host scanned it once; that scan has answered.
  const auto on_add = rig.core.ports.remote_scan->try_receive();
  ASSERT_TRUE(on_add.has_value());
  ASSERT_TRUE(rig.core.handle->report_remote_scan(on_add->token, {}, rig.core.clock->now()));
  ASSERT_TRUE(rig.core.handle->snapshot().has_value());  // queued behind the report
  rig.start();
  ASSERT_FALSE(rig.core.ports.remote_scan->try_receive().has_value());
  shortcut_action(rig.app)();
  std::optional<core::RemoteScanRequest> request;
  ASSERT_TRUE(eventually([&] {
    request = rig.core.ports.remote_scan->try_receive();
    return request.has_value();
  })) << "opening the list asked for no remote scan";
  EXPECT_EQ(request->aliases, std::vector<std::string>{"build"});
  EXPECT_TRUE(rig.snapshot().active_browse.has_value());
}

TEST(BrowseHud, AListThatCannotBeShownIsClosedWithItsToast) {
  HudRig rig;
  rig.app.desktop().set_monitors({});
  rig.start();
  shortcut_action(rig.app)();
  ASSERT_TRUE(eventually([&] {
    const core::AppSnapshot s = rig.snapshot();
    return !s.active_browse && !s.toasts.empty();
  }));
  EXPECT_EQ(rig.snapshot().toasts[0].message, "Tarnwick could not put the session list on screen.");
}

// ---- the capture hooks ----

TEST(HudCaptureHooks, TheHudComesBackWhereTheUserMovedItAndAReplacementIsCentred) {
  HudRig rig;
  rig.start();
  rig.begin_drop("c1");
  ASSERT_TRUE(rig.shown());
  ws::AppKitPanels& panels = rig.app.desktop().panels();
  rig.on_main([&] { panels.set_frame(HUD_PANEL, Rect{100, 100, 640, 320}); });
  ASSERT_TRUE(HUD_USER_MOVED);
  HudWindowCaptureHooks hooks(rig.app);
  rig.on_main([&] { hooks.hide_for_interactive_capture(); });
  EXPECT_FALSE(rig.panel_visible());
  EXPECT_TRUE(rig.snapshot().active_drop.has_value());
  bool restored = false;
  rig.on_main([&] { restored = hooks.restore_after_interactive_capture(); });
  EXPECT_TRUE(restored);
  EXPECT_EQ(rig.panel()->frame, (Rect{100, 100, 640, 320}));

  rig.on_main([&] { hooks.hide_for_interactive_capture(); });
  hooks.discard_interactive_capture_hud_frame();
  rig.on_main([&] { restored = hooks.show_after_interactive_capture_replacement(); });
  EXPECT_TRUE(restored);
  EXPECT_EQ(rig.panel()->frame, (Rect{400, 277.5, 640, 320}));
}

// ---- the commands ----

TEST(HudCommands, ResizeAnnounceDragAndTheBrowseSeat) {
  HudRig rig;
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  ws::FakeShellOptions options;
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  ws::FakeAppHandle app(std::move(options));
  app.manage(BrowseSeat{});
  ASSERT_TRUE(app.on_main_thread([&] { ASSERT_TRUE(build_window(app)); }));
  HUD_VISIBLE = true;

  // A non-finite height (JSON cannot carry one) leaves the stored height.
  EXPECT_TRUE(commands::resize_hud_to_content(app, std::numeric_limits<double>::infinity(), 18));
  EXPECT_TRUE(commands::resize_hud_to_content(app, kNaN, 18));
  EXPECT_EQ(content_height(), 320);
  ASSERT_TRUE(
      app.invoke_and_wait("settings", "resize_hud_to_content", {{"height", 400}, {"rootEm", 0}})
          .ok);
  EXPECT_EQ(content_height(), 400);
  EXPECT_EQ(stored_root_em(), 16);

  struct Case {
    const char* why;
    std::string window;
    std::string message;
    std::optional<std::string> announced;
  };
  const Case cases[] = {
      {"spaces only", "hud", "   ", std::nullopt},
      {"1025 bytes", "hud", std::string(1025, 'a'), std::nullopt},
      {"from another window", "settings", "hello", std::nullopt},
      {"kept as sent", "hud", "  hello  ", "  hello  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::size_t before = app.desktop().panels().announcements().size();
    EXPECT_TRUE(
        app.invoke_and_wait(c.window, "announce_hud_accessibility", {{"message", c.message}}).ok);
    app.drain_main_thread();
    const auto announcements = app.desktop().panels().announcements();
    if (c.announced) {
      ASSERT_EQ(announcements.size(), before + 1);
      EXPECT_EQ(announcements.back().text, *c.announced);
      EXPECT_EQ(announcements.back().priority, 90);
    } else {
      EXPECT_EQ(announcements.size(), before);
    }
  }

  // The header drag: only from the HUD; a stand-in mouse-down when the current event is
  // not the panel's.
  ws::AppKitPanels& panels = app.desktop().panels();
  panels.set_left_mouse_down(true);
  ws::NativeEvent elsewhere;
  elsewhere.type = 10;
  elsewhere.window_number = 99;
  elsewhere.timestamp = 5;
  panels.set_current_event(elsewhere);
  ASSERT_TRUE(app.invoke_and_wait("settings", "start_hud_drag", support::Json::object()).ok);
  app.drain_main_thread();
  EXPECT_TRUE(panels.window_drags().empty());
  ASSERT_TRUE(app.invoke_and_wait("hud", "start_hud_drag", support::Json::object()).ok);
  app.drain_main_thread();
  ASSERT_EQ(panels.window_drags().size(), 1u);
  EXPECT_EQ(panels.window_drags()[0].type, 1);
  EXPECT_EQ(panels.window_drags()[0].window_number, HUD_PANEL.load());
  EXPECT_EQ(panels.window_drags()[0].timestamp, 5);

  ASSERT_TRUE(
      app.invoke_and_wait("hud", "report_browse_seat_blocked", {{"browseId", "browse-3"}}).ok);
  EXPECT_EQ(app.try_state<BrowseSeat>()->blocked(), "browse-3");
  ASSERT_TRUE(app.invoke_and_wait("hud", "report_browse_seat_blocked", {{"browseId", nullptr}}).ok);
  EXPECT_EQ(app.try_state<BrowseSeat>()->blocked(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::windows::hud_window
