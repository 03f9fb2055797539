// The menu's actions on the in-memory shell, chosen as the launcher page chooses them:
// through the tray model, which delivers them on the main thread.

#include "src/tray/handle_menu_event.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/tray/menu_bar_item.hpp"

namespace tarnwick::tray {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

// Records the two capture starts: how often each ran, and whether on the main thread.
struct RecordingCaptures {
  std::atomic<int> captures{0};
  std::atomic<bool> capture_on_main{false};
  std::promise<bool> screenshot_on_main;

  CaptureActions actions() {
    CaptureActions actions;
    actions.try_start = [this](ws::AppHandle& app) {
      capture_on_main = app.is_main_thread();
      ++captures;
      return true;
    };
    actions.drop_latest_screenshot = [this](ws::AppHandle& app) {
      screenshot_on_main.set_value(app.is_main_thread());
    };
    return actions;
  }
};

struct MenuShell {
  MenuShell() { EXPECT_TRUE(install_menu_bar_item_with_preview(app, captures.actions(), {})); }

  // Chooses the row as a click would, and waits until its handler ran.
  void choose(const char* row) {
    EXPECT_TRUE(app.tray().choose("tarnwick", row)) << row;
    app.drain_main_thread();
  }

  RecordingCaptures captures;
  ws::FakeAppHandle app;
};

TEST(HandleMenuEvent, TheWindowRowsBuildTheirWindowOnceAndRevealIt) {
  struct Case {
    const char* row;
    const char* window;
  };
  const Case cases[] = {{"settings", "settings"}, {"recent_drops", "history"}, {"about", "about"}};
  MenuShell shell;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    shell.choose(c.row);
    auto url = shell.app.window_url(c.window);
    ASSERT_TRUE(url);
    EXPECT_TRUE(shell.app.is_window_focused(c.window).value_or(false));
    ASSERT_TRUE(shell.app.hide_window(c.window));
    shell.choose(c.row);
    EXPECT_EQ(shell.app.window_url(c.window), url);  // the same window, not a new one
    EXPECT_TRUE(shell.app.is_window_visible(c.window).value_or(false));
  }
  EXPECT_EQ(shell.captures.captures.load(), 0);
}

TEST(HandleMenuEvent, CaptureAndDropStartsACaptureOnTheMainThread) {
  MenuShell shell;
  shell.choose("capture_and_drop");
  EXPECT_EQ(shell.captures.captures.load(), 1);
  EXPECT_TRUE(shell.captures.capture_on_main.load());
}

TEST(HandleMenuEvent, DropLatestScreenshotRunsAsATaskOfItsOwn) {
  MenuShell shell;
  auto ran = shell.captures.screenshot_on_main.get_future();
  shell.choose("drop_latest_screenshot");
  ASSERT_EQ(ran.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(ran.get());
  EXPECT_EQ(shell.captures.captures.load(), 0);
}

TEST(HandleMenuEvent, QuitAsksTheShellToExitWithStatusZero) {
  MenuShell shell;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(shell.app.tray().choose("tarnwick", "quit"));
  EXPECT_EQ(shell.app.wait_for_exit(), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tarnwick: exit requested (tray Quit)\n");
  EXPECT_EQ(
      shell.app.run_events(),
      (std::vector<ws::RunEvent::Kind>{ws::RunEvent::Kind::Ready, ws::RunEvent::Kind::ExitRequested,
                                       ws::RunEvent::Kind::Exit}));
}

TEST(HandleMenuEvent, QuitEndsTheProcessAtOnceWhenTheEventLoopCannotTakeTheRequest) {
  RecordingCaptures captures;
  ws::FakeAppHandle app;
  // The event loop has ended without an exit request: nothing can be posted to it.
  app.exit_now(3);
  ::testing::internal::CaptureStderr();
  handle_menu_event(app, "quit", captures.actions());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: exit requested (tray Quit)\n"
            "tarnwick: the exit request could not reach the event loop; exiting now\n");
  EXPECT_EQ(app.wait_for_exit(), 0);
}

TEST(HandleMenuEvent, AnotherIdentifierDoesNothing) {
  MenuShell shell;
  const auto windows = shell.app.window_labels();
  shell.app.on_main_thread(
      [&] { handle_menu_event(shell.app, "check_for_updates", shell.captures.actions()); });
  EXPECT_EQ(shell.app.window_labels(), windows);
  EXPECT_EQ(shell.captures.captures.load(), 0);
  EXPECT_FALSE(shell.app.tray().choose("tarnwick", "check_for_updates"));
}

TEST(HandleMenuEvent, IconEventsReachThePositionerWithTheItemsRectangle) {
  MenuShell shell;
  EXPECT_FALSE(shell.app.positioner().last());
  ASSERT_TRUE(shell.app.tray().icon_event("tarnwick", "click"));
  shell.app.drain_main_thread();
  const auto item = shell.app.tray().item("tarnwick");
  ASSERT_TRUE(item);
  EXPECT_EQ(shell.app.positioner().last(), (ws::TrayPositioner::Sighting{"click", item->rect}));
}

}  // namespace
}  // namespace tarnwick::tray
