// The window lifecycle on the in-memory shell: close handling and the focus rules, the
// second launch, the three windows and the about payload, outside addresses and the
// native-window helpers.

#include "src/shell/lifecycle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shell/about_window.hpp"
#include "src/shell/history_window.hpp"
#include "src/shell/panel_window.hpp"
#include "src/shell/settings_window.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;

// Sets only the label and the visibility; other settings keep the defaults of WindowConfig. The
// class-name test relies on that for its window without a native class.
ws::WindowConfig plain_window(std::string label, bool visible) {
  ws::WindowConfig config;
  config.label = std::move(label);
  config.visible = visible;
  return config;
}

// An in-memory shell whose close requests go through the lifecycle's hook, with a
// stand-in for the HUD's key routine.
struct ClosingShell {
  // The options are built from a reference to hud_asked before app exists, so this works only
  // while hud_asked is declared ahead of app.
  explicit ClosingShell(bool hud_takes_key) : app(options(hud_takes_key, hud_asked)) {}

  // Installs a window-event hook that forwards to the lifecycle with a counting key routine. The
  // counter is captured by reference, so it must outlive the shell that holds the hook.
  static ws::FakeShellOptions options(bool hud_takes_key, std::atomic<int>& asked) {
    ws::FakeShellOptions options;
    options.hooks.window_event = [hud_takes_key, &asked](ws::AppHandle& app,
                                                         const ws::WindowEvent& event) {
      lifecycle::handle_window_event(app, event, [hud_takes_key, &asked](ws::AppHandle&) {
        // Counting the calls lets a test tell "asked and declined" from "not asked at all"; the
        // returned answer alone decides whether the HUD took key.
        ++asked;
        return hud_takes_key;
      });
    };
    return options;
  }

  // Must stay declared before app: members are built in this order and destroyed in reverse, so
  // the hook's reference is valid for the whole life of app. The atomic also makes the struct
  // impossible to copy or move, so the hook cannot end up pointing at another object's counter.
  std::atomic<int> hud_asked{0};
  ws::FakeAppHandle app;
};

// Each case closes "settings" while a different set of other windows is visible. With "history"
// still showing, the HUD is not even asked. With no ordinary window left, the HUD is asked first,
// and the application hides only if it declines: the answer false gives hidden, true gives not
// hidden.
TEST(Lifecycle, CloseHidesTheWindowAndHidesTheApplicationOnlyAfterTheLastOrdinaryOne) {
  struct Case {
    const char* why;
    std::vector<std::string> visible_besides;  // visible windows other than "settings"
    bool hud_takes_key;
    bool application_hidden;
    // Whether the key routine is expected to run at all; its answer is hud_takes_key.
    bool hud_asked;
  };
  const Case cases[] = {
      {"Recent Drops still shows: the application stays", {"history"}, false, false, false},
      {"the last ordinary window: focus goes back", {}, false, true, true},
      {"the HUD is visible and takes key: the application stays", {}, true, false, true},
      // The launcher, the HUD and the toast panel are no ordinary windows.
      {"only panels and the launcher show", {"launcher", "hud", "toast"}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ClosingShell shell(c.hud_takes_key);
    ws::FakeAppHandle& app = shell.app;
    // Built but not visible, so it must not keep the application showing: visibility counts, not
    // existence.
    ASSERT_TRUE(app.build_window(plain_window("main", false)));
    ASSERT_TRUE(app.build_window(plain_window("settings", true)));
    for (const auto& label : c.visible_besides) {
      ASSERT_TRUE(app.build_window(plain_window(label, true)));
    }
    ASSERT_TRUE(app.close_window("settings"));
    // The close can leave work queued for the main thread; the state below is read only after that
    // work has run.
    app.drain_main_thread();
    // The close is prevented: the window stays, hidden.
    EXPECT_TRUE(app.has_window("settings"));
    // A missing window gives no value, which becomes true and fails the check, so a destroyed
    // window cannot pass for a hidden one.
    EXPECT_EQ(app.is_window_visible("settings").value_or(true), false);
    EXPECT_EQ(app.desktop().application_hidden(), c.application_hidden);
    // Only whether the routine was asked is pinned, not how often.
    EXPECT_EQ(shell.hud_asked.load() > 0, c.hud_asked);
  }
}

// Runs one window through show, close and show again. The close hides the application as well, so
// the second show has three things to bring back: the window, its focus and the application.
TEST(Lifecycle, ChoosingAClosedWindowAgainShowsTheSameWindow) {
  // The HUD declines key, so closing the only visible window hides the application, which the
  // second show then has to undo.
  ClosingShell shell(false);
  ws::FakeAppHandle& app = shell.app;
  app.on_main_thread([&] { settings_window::show(app); });
  const auto first_url = app.window_url("settings");
  // Needed for the later comparison: two empty optionals would compare equal and prove nothing.
  ASSERT_TRUE(first_url);
  ASSERT_TRUE(app.close_window("settings"));
  app.drain_main_thread();
  EXPECT_TRUE(app.desktop().application_hidden());

  app.on_main_thread([&] { settings_window::show(app); });
  EXPECT_EQ(app.window_url("settings"), first_url);
  // Here the fallback is false, the failing value, so a missing window fails this check and the
  // next.
  EXPECT_TRUE(app.is_window_visible("settings").value_or(false));
  EXPECT_TRUE(app.is_window_focused("settings").value_or(false));
  EXPECT_FALSE(app.desktop().application_hidden());
}

// Each row is a show function with the configuration it must produce. The rows share one shell, so
// each window is built while those before it still exist.
TEST(Lifecycle, TheThreeWindowsAreBuiltAsTheirTableSays) {
  struct Case {
    void (*show)(ws::AppHandle&);
    const char* label;
    const char* page;
    const char* title;
    double width;
    double height;
    bool resizable;
    bool minimizable;
  };
  const Case cases[] = {
      {settings_window::show, "settings", "settings.html", "Tarnwick settings", 760, 760, true,
       true},
      {history_window::show, "history", "history.html", "Recent Drops", 760, 760, true, true},
      {about_window::show, "about", "about.html", "About Tarnwick", 380, 264, false, false},
  };
  ws::FakeAppHandle app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    app.on_main_thread([&] { c.show(app); });
    auto config = app.window_config(c.label);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->page, c.page);
    EXPECT_EQ(config->title, c.title);
    EXPECT_EQ(config->inner_width, c.width);
    EXPECT_EQ(config->inner_height, c.height);
    EXPECT_EQ(config->resizable, c.resizable);
    EXPECT_EQ(config->minimizable, c.minimizable);
    // There is no column for zoomable because it is expected to equal minimizable: true for
    // settings and history, false for the fixed-size about window.
    EXPECT_EQ(config->zoomable, c.minimizable);
    EXPECT_TRUE(app.is_window_visible(c.label).value_or(false));
  }
  // The about page gets its facts as data, in their order.
  const auto about = app.window_config("about");
  ASSERT_TRUE(about);
  EXPECT_EQ(support::to_compact_json(about->initialisation.at("__TARNWICK_ABOUT__")),
            R"({"copyright":"© 2026 The Tarnwick authors","name":"Tarnwick","version":"1.0.0"})");
}

// No window is built, so the show and focus steps fail for want of the label, while the un-hide
// step fails through the armed error. Three lines in this order prove that no step stops the next.
TEST(Lifecycle, RevealTriesEveryStepAndLogsEachFailureUnderItsWindowsPrefix) {
  ws::FakeAppHandle app;
  app.desktop().fail_next_hide_change("no desktop");
  ::testing::internal::CaptureStderr();
  // The function lives in settings_window but takes the label and the log prefix from its caller,
  // hence the history prefix in the expected lines.
  app.on_main_thread([&] { settings_window::reveal(app, "history", "[history-window]"); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick [history-window] failed to un-hide the application: no desktop\n"
            "tarnwick [history-window] failed to show the window: no window with label "
            "\"history\"\n"
            "tarnwick [history-window] failed to focus the window: no window with label "
            "\"history\"\n");
}

TEST(Lifecycle, TheAboutPayloadCarriesTheCopyrightOnlyWhenItIsAString) {
  struct Case {
    const char* configuration;
    const char* payload;
  };
  const Case cases[] = {
      {R"({"bundle":{"copyright":"© 2026 Someone"}})",
       R"({"copyright":"© 2026 Someone","name":"Tarnwick","version":"2.1.0"})"},
      {R"({"bundle":{"copyright":2026}})",
       R"({"copyright":null,"name":"Tarnwick","version":"2.1.0"})"},
      {R"({"bundle":{}})", R"({"copyright":null,"name":"Tarnwick","version":"2.1.0"})"},
      {R"({"bundle":"©"})", R"({"copyright":null,"name":"Tarnwick","version":"2.1.0"})"},
      // A configuration that does not parse gives no copyright, not a failure.
      {R"({"bundle":)", R"({"copyright":null,"name":"Tarnwick","version":"2.1.0"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(support::to_compact_json(about_window::about_payload(
                  ws::PackageInfo{"Tarnwick", "2.1.0"}, c.configuration)),
              c.payload)
        << c.configuration;
  }
}

TEST(Lifecycle, ASecondLaunchOnlyUnhidesTheApplication) {
  ws::FakeAppHandle app;
  ASSERT_TRUE(app.build_window(plain_window("main", false)));
  // Hidden first, so that the second launch has something to undo.
  ASSERT_TRUE(app.desktop().hide_application());
  app.on_main_thread([&] { lifecycle::on_second_instance(app, {"--ignored"}, "/"); });
  EXPECT_FALSE(app.desktop().application_hidden());
  // The fallback true makes a missing window fail, so this shows that "main" exists and was left
  // hidden.
  EXPECT_FALSE(app.is_window_visible("main").value_or(true));
  EXPECT_FALSE(app.is_window_focused("main").value_or(true));
}

TEST(Lifecycle, EveryActionRunsEvenAfterAFailureWhichIsLogged) {
  ws::FakeAppHandle app;
  ASSERT_TRUE(app.build_window(plain_window("main", false)));
  // Arms one failure. Of the three actions only the un-hide changes the hidden state, so it takes
  // the failure and the two window actions must still succeed.
  app.desktop().fail_next_hide_change("the desktop said no");
  const lifecycle::LifecycleAction all[] = {lifecycle::LifecycleAction::UnhideApplication,
                                            lifecycle::LifecycleAction::ShowMainWindow,
                                            lifecycle::LifecycleAction::FocusMainWindow};
  ::testing::internal::CaptureStderr();
  app.on_main_thread([&] { lifecycle::apply_actions(app, all); });
  // The exact match also shows that the two actions that succeed log nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: failed to un-hide the application: the desktop said no\n");
  EXPECT_TRUE(app.is_window_visible("main").value_or(false));
  EXPECT_TRUE(app.is_window_focused("main").value_or(false));
}

// Hiding the application is how focus is given back, and it takes both conditions: the application
// is active and no ordinary window is visible.
TEST(Lifecycle, FocusReturnsAfterTheHudOnlyFromAnActiveApplicationWithNoOrdinaryWindow) {
  struct Case {
    const char* why;
    bool active;
    bool ordinary_visible;
    bool hidden_after;
  };
  const Case cases[] = {
      {"not active: nothing to give back", false, false, false},
      {"active, an ordinary window shows: it keeps focus", true, true, false},
      {"active and nothing else shows: focus goes back", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ws::FakeAppHandle app;
    // The window exists in each case and only its visibility differs, so a rule that counted
    // existing windows would fail the last case.
    ASSERT_TRUE(app.build_window(plain_window("history", c.ordinary_visible)));
    app.desktop().set_application_active(c.active);
    app.on_main_thread([&] { lifecycle::return_focus_after_hud_hide(app); });
    EXPECT_EQ(app.desktop().application_hidden(), c.hidden_after);
  }

  // Off the main thread it does nothing but say so.
  ws::FakeAppHandle app;
  // Active with no window is the state in which the last case above hides the application, so
  // staying visible below can only come from the thread check.
  app.desktop().set_application_active(true);
  ::testing::internal::CaptureStderr();
  // Called straight from the test body, without on_main_thread, which is what makes it off the
  // main thread.
  lifecycle::return_focus_after_hud_hide(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the HUD focus return ran off the main thread; skipped\n");
  EXPECT_FALSE(app.desktop().application_hidden());
}

TEST(Lifecycle, OnlyAddressesWithASchemeAndNoSpaceReachTheOpener) {
  struct Case {
    std::string_view address;
    bool opened;
  };
  // Each refused address breaks one rule: no colon, a leading dash, a blank, a line break, an
  // empty scheme, a scheme starting with a digit. The explicit length 21 is the 20 characters of
  // the address plus the newline.
  const Case cases[] = {
      {about_window::kDonationPage, true},
      {about_window::kFeedbackMail, true},
      {"no scheme at all", false},
      {"-option", false},  // never handed to the opener, where it could read as an option
      {"https://example.org/a b", false},
      {std::string_view("https://example.org/\n", 21), false},
      {":no-scheme", false},
      {"1https://example.org", false},
  };
  ws::FakeAppHandle app;
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    EXPECT_EQ(about_window::open_closed_url(app, c.address), c.opened) << c.address;
    if (c.opened) expected.emplace_back(c.address);
  }
  // Compares the whole list: refused addresses left no trace, and accepted ones arrived once,
  // unchanged and in order.
  EXPECT_EQ(app.opened_urls(), expected);
  // Nothing opened it: false.
  app.set_open_url_result(false);
  // The same address was accepted in the loop, so this false comes from the opener's result and
  // not from the address check.
  EXPECT_FALSE(about_window::open_closed_url(app, about_window::kFeedbackMail));
}

TEST(Lifecycle, TheNativeWindowOfAShellWindowAndItsClassName) {
  ws::FakeAppHandle app;
  ws::WindowConfig panel = plain_window("toast", false);
  // The byte 0xff is not valid UTF-8. The class name is expected back with U+FFFD in its place,
  // the bytes ef bf bd, so the text stays valid UTF-8.
  panel.native_class = "TarnwickToast\xff";
  ASSERT_TRUE(app.build_window(panel));
  auto window = panel_window::ns_window(app, "toast");
  ASSERT_TRUE(window);
  EXPECT_EQ(panel_window::window_class_name(*window), "TarnwickToast\xef\xbf\xbd");
  ASSERT_TRUE(app.build_window(plain_window("about", false)));
  // A window configured without a native class reads as a plain NSWindow.
  EXPECT_EQ(panel_window::window_class_name(*panel_window::ns_window(app, "about")), "NSWindow");
  auto missing = panel_window::ns_window(app, "hud");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ns_window(): no window with label \"hud\"");
}

}  // namespace
}  // namespace tarnwick::shell
