/*
 * Checks the shell core and its desktop, panel, hot-key and tray models through FakeAppHandle,
 * without a server or real pages. A test that needs hooks or grants puts them into
 * FakeShellOptions first, then builds the handle, plays a page through invoke_and_wait or calls
 * the models directly, and compares replies, recorded events and model state. Callbacks posted to
 * the handle's own thread are drained before their results are read. The panel model calls its
 * observers within the changing call, so that test reads their results at once.
 */
#include "platform/window_shell/fake_app_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/window_shell/permission_authority.hpp"
#include "support/json.hpp"

namespace tarnwick::platform::window_shell {
namespace {

struct Counter {
  int value = 0;
};

// The pages of these tests may listen from "main" and close the window "settings".
std::shared_ptr<const PermissionAuthority> fake_page_grants() {
  // Builds the entry list for one window label. The parse result is dereferenced unchecked, so the
  // labels passed in must be valid patterns.
  auto window = [](std::string_view label) {
    CapabilityEntry entry;
    entry.windows.push_back(*WindowPattern::parse(label));
    return std::vector<CapabilityEntry>{entry};
  };
  CommandGrantTable grants;
  grants.allowed["plugin:event|listen"] = window("main");
  grants.allowed["plugin:window|close"] = window("settings");
  // Granted although the shell has no such command, so that a test can tell "not found" from "not
  // allowed".
  grants.allowed["plugin:window|maximize"] = window("main");
  return std::make_shared<const PermissionAuthority>(PermissionCatalogue{}, std::move(grants));
}

TEST(FakeAppHandleTest, ManagedStateIsOneValuePerType) {
  // The handle already runs a second thread, and a plain fork would copy only the calling one.
  // This style starts the test program afresh for the death statement instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeAppHandle app;
  EXPECT_EQ(app.try_state<Counter>(), nullptr);
  app.manage(Counter{4});
  ASSERT_NE(app.try_state<Counter>(), nullptr);
  EXPECT_EQ(app.try_state<Counter>()->value, 4);
  // The statement runs in a child process, so the parent's value stays as it was. The ".*" leaves
  // room for whatever qualifies the type's name in the message.
  EXPECT_DEATH(app.manage(Counter{5}), "already manages a value of type .*Counter");
}

TEST(FakeAppHandleTest, WindowsByLabel) {
  FakeAppHandle app;
  WindowConfig config;
  config.label = "settings";
  config.page = "settings.html";
  config.visible = false;
  ASSERT_TRUE(app.build_window(config));
  EXPECT_FALSE(app.build_window(config));  // the label is taken
  // A label with a space in it is refused, and as the next check shows, neither failed build
  // leaves a label behind.
  config.label = "bad label";
  EXPECT_FALSE(app.build_window(config));

  EXPECT_EQ(app.window_labels(), std::vector<std::string>{"settings"});
  // The result is dereferenced here to read the flag itself; the "history" checks below test the
  // result, which holds no value for an unknown label.
  EXPECT_FALSE(*app.is_window_visible("settings"));
  ASSERT_TRUE(app.show_window("settings"));
  EXPECT_TRUE(*app.is_window_visible("settings"));
  ASSERT_TRUE(app.focus_window("settings"));
  EXPECT_TRUE(*app.is_window_focused("settings"));
  ASSERT_TRUE(app.hide_window("settings"));
  EXPECT_FALSE(*app.is_window_visible("settings"));
  // Hiding a window takes its focus away too, though nothing else was focused in its place.
  EXPECT_FALSE(*app.is_window_focused("settings"));
  EXPECT_FALSE(app.show_window("history"));
  EXPECT_FALSE(app.is_window_visible("history"));

  auto url = app.window_url("settings");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("fake://settings/settings.html#token="));
  // The first "=" is the one in "#token=", because neither the label nor the page name contains
  // one; what follows is the token alone.
  const std::string token = url->substr(url->find('=') + 1);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(app.label_for_token(token), "settings");
  EXPECT_EQ(app.label_for_token(std::string(32, '0')), std::nullopt);
}

TEST(FakeAppHandleTest, EachWindowGetsAFreshToken) {
  FakeAppHandle app;
  WindowConfig a;
  a.label = "a";
  WindowConfig b;
  b.label = "b";
  ASSERT_TRUE(app.build_window(a));
  ASSERT_TRUE(app.build_window(b));
  EXPECT_NE(app.window_url("a")->substr(15), app.window_url("b")->substr(15));
}

TEST(FakeAppHandleTest, ACloseRequestThatIsPreventedKeepsTheWindow) {
  // Atomic because the hook counts on the main thread while the test reads here. It is declared
  // before the handle, so it outlives the thread that runs the hook.
  std::atomic<int> requests{0};
  FakeShellOptions options;
  options.permissions = fake_page_grants();
  options.hooks.window_event = [&](AppHandle& app, const WindowEvent& event) {
    // The hook hears of other window events too; counting those would spoil the totals below.
    if (event.kind != WindowEvent::Kind::CloseRequested) return;
    EXPECT_TRUE(app.is_main_thread());
    ++requests;
    if (event.label == "settings") event.prevent_close();
  };
  FakeAppHandle app(std::move(options));
  WindowConfig settings;
  settings.label = "settings";
  WindowConfig hud;
  hud.label = "hud";
  ASSERT_TRUE(app.build_window(settings));
  ASSERT_TRUE(app.build_window(hud));

  // The reply tells only that the command was carried out, not that the window has gone: the hook
  // prevents this close, and the answer is still a success.
  EXPECT_EQ(app.invoke_and_wait("settings", "plugin:window|close", support::Json::object()),
            InvokeResult::resolved(nullptr));
  // Not granted to the HUD: refused before any close request.
  EXPECT_EQ(app.invoke_and_wait("hud", "plugin:window|close", support::Json::object()),
            InvokeResult::rejected("Command plugin:window|close not allowed by ACL"));
  // Lets the close request reach the hook before the count is read. Only the call from "settings"
  // adds to it, as the one from "hud" was refused.
  app.drain_main_thread();
  EXPECT_EQ(requests.load(), 1);
  // A direct call from the program goes through without the grant that the page of "hud" lacked.
  // The hook counts it but does not prevent it, so this window goes.
  ASSERT_TRUE(app.close_window("hud"));
  app.drain_main_thread();
  EXPECT_EQ(requests.load(), 2);
  EXPECT_TRUE(app.has_window("settings"));
  EXPECT_FALSE(app.has_window("hud"));
}

TEST(FakeAppHandleTest, TheExitRequestEndsTheLoopWithTheExitEventLast) {
  FakeAppHandle app;
  app.request_exit(3);
  EXPECT_EQ(app.wait_for_exit(), 3);
  // The list is complete by now: the main thread stores the exit code only after the loop has
  // returned, and the loop has then delivered its last event.
  EXPECT_EQ(app.run_events(),
            (std::vector<RunEvent::Kind>{RunEvent::Kind::Ready, RunEvent::Kind::ExitRequested,
                                         RunEvent::Kind::Exit}));
  // A closed loop takes no more work, and the caller learns so from the false result.
  EXPECT_FALSE(app.run_on_main_thread([] {}));
}

TEST(FakeAppHandleTest, WorkRunsOnTheMainThread) {
  FakeAppHandle app;
  // Holds because the constructor waits for the loop to start; before that, the constructing
  // thread would count as the main one.
  EXPECT_FALSE(app.is_main_thread());
  // A plain bool is enough: on_main_thread waits on a latch that is counted down after the write,
  // which puts the write before the read.
  bool on_main = false;
  ASSERT_TRUE(app.on_main_thread([&] { on_main = app.is_main_thread(); }));
  EXPECT_TRUE(on_main);
}

TEST(FakeAppHandleTest, UnknownAndShellCommands) {
  FakeShellOptions options;  // no command handler at all
  options.permissions = fake_page_grants();
  FakeAppHandle app(std::move(options));
  // With no handler to claim it, an application command ends as "not found" and not as a refusal,
  // even though the grants do not list it.
  EXPECT_EQ(app.invoke_and_wait("main", "get_snapshot", support::Json::object()),
            InvokeResult::rejected("command get_snapshot not found"));
  // Granted, but not one the shell has.
  EXPECT_EQ(app.invoke_and_wait("main", "plugin:window|maximize", support::Json::object()),
            InvokeResult::rejected("command plugin:window|maximize not found"));
  // Refused before its arguments are read.
  EXPECT_EQ(app.invoke_and_wait("hud", "plugin:event|listen", support::Json::array()),
            InvokeResult::rejected("Command plugin:event|listen not allowed by ACL"));
  // The reply is the subscription's id, which is 1 because the call comes from a new page session.
  EXPECT_EQ(app.invoke_and_wait("main", "plugin:event|listen",
                                support::Json::parse(R"({"event":"state-snapshot"})")),
            InvokeResult::resolved(1));
  // The grant is checked first and holds here, so this call gets as far as its arguments and fails
  // on the missing key.
  auto no_event = app.invoke_and_wait("main", "plugin:event|listen", support::Json::object());
  EXPECT_FALSE(no_event.ok);
  EXPECT_EQ(no_event.value,
            "invalid args `event` for command `plugin:event|listen`: command "
            "plugin:event|listen missing required key event");
  EXPECT_FALSE(app.invoke_and_wait("main", "get_snapshot", support::Json::array()).ok);
}

TEST(FakeAppHandleTest, WithoutAnAuthorityEveryShellCommandIsRefused) {
  // The default options hold no permission authority, which refuses shell commands even to a
  // window that exists.
  FakeAppHandle app;
  WindowConfig settings;
  settings.label = "settings";
  ASSERT_TRUE(app.build_window(settings));
  for (const char* command : {"plugin:event|listen", "plugin:window|close"}) {
    // The same arguments serve both commands, since the refusal does not depend on them.
    EXPECT_EQ(app.invoke_and_wait("settings", command, support::Json{{"event", "x"}}),
              InvokeResult::rejected("Command " + std::string(command) + " not allowed by ACL"));
  }
  app.drain_main_thread();
  EXPECT_TRUE(app.has_window("settings"));
}

TEST(FakeAppHandleTest, TheHandlerSeesTheCallersLabelOnACommandThread) {
  FakeShellOptions options;
  // The hook compares its own thread with this one; together with the is_main_thread check that
  // leaves a third thread for commands, so a slow handler does not hold up the loop.
  std::thread::id test_thread = std::this_thread::get_id();
  options.hooks.invoke = [&](AppHandle& app, InvokeCall& call) {
    // Returning false leaves the command unclaimed, and the shell then answers "not found", as the
    // call of "who" below shows.
    if (call.command != "whoami") return false;
    EXPECT_NE(std::this_thread::get_id(), test_thread);
    EXPECT_FALSE(app.is_main_thread());
    call.responder.respond(InvokeResult::resolved(call.window));
    return true;
  };
  FakeAppHandle app(std::move(options));
  EXPECT_EQ(app.invoke_and_wait("hud", "whoami", support::Json::object()),
            InvokeResult::resolved("hud"));
  EXPECT_EQ(app.invoke_and_wait("hud", "who", support::Json::object()),
            InvokeResult::rejected("command who not found"));
}

TEST(FakeAppHandleTest, AHandlerThatDropsTheCallRejectsIt) {
  FakeShellOptions options;
  options.hooks.invoke = [](AppHandle&, InvokeCall& call) {
    // The moved responder dies unanswered when this function returns. Since true claims the
    // command, the page would wait forever if that did not produce a rejection.
    InvokeResponder taken = std::move(call.responder);
    return true;  // and never answers
  };
  FakeAppHandle app(std::move(options));
  EXPECT_EQ(app.invoke_and_wait("hud", "x", support::Json::object()),
            InvokeResult::rejected("command x ended without an answer"));
}

TEST(FakeAppHandleTest, EventsNotificationsAndUrlsAreRecorded) {
  FakeAppHandle app;
  app.emit("state-snapshot", support::Json::parse(R"({"revision":7})"));
  // No window "toast" was built, yet the event is recorded with its label: the record holds what
  // was sent, not what a page took.
  app.emit_to("toast", "toast-update", 1);
  auto emitted = app.emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0].label, std::nullopt);
  EXPECT_EQ(emitted[0].payload["revision"], 7);
  EXPECT_EQ(emitted[1].label, "toast");

  ASSERT_TRUE(app.notify({"Title", "Body"}));
  EXPECT_EQ(app.notifications(), (std::vector<Notification>{{"Title", "Body"}}));

  EXPECT_TRUE(app.open_url("https://example.org/"));
  // From here the opener answers false. It records the URL before answering, so both attempts are
  // in the list of two.
  app.set_open_url_result(false);
  EXPECT_FALSE(app.open_url("mailto:a@example.org"));
  EXPECT_EQ(app.opened_urls().size(), 2u);
}

TEST(FakeAppHandleTest, HotKeysAndTrayDeliverOnTheMainThread) {
  FakeAppHandle app;
  // Written by callbacks on the main thread without a lock, so it may be read only after the drain
  // further down.
  std::vector<std::string> seen;
  ASSERT_TRUE(app.hot_keys().register_chord(
      "Command+Shift+2", [&](const std::string& chord, HotKeyState state) {
        EXPECT_TRUE(app.is_main_thread());
        seen.push_back(chord + (state == HotKeyState::Pressed ? " down" : " up"));
      }));
  // The chord is already registered by this program, so the second attempt fails; the empty
  // handler is not reached.
  EXPECT_FALSE(app.hot_keys().register_chord("Command+Shift+2", nullptr));
  // Makes the chord count as taken by someone else, the other reason for a registration to fail.
  app.hot_keys().hold_elsewhere("Command+Shift+3");
  EXPECT_FALSE(app.hot_keys().register_chord("Command+Shift+3", nullptr));
  EXPECT_TRUE(app.hot_keys().is_registered("Command+Shift+2"));
  EXPECT_TRUE(app.hot_keys().press("Command+Shift+2"));
  EXPECT_TRUE(app.hot_keys().release("Command+Shift+2"));
  // Nobody registered this chord, so pressing it reports false and adds nothing to `seen`.
  EXPECT_FALSE(app.hot_keys().press("Command+Shift+9"));

  TrayItem item;
  item.id = "tarnwick";
  item.icon = TrayIcon{"idle", "", true};
  TrayMenuRow settings;
  settings.id = "settings";
  settings.label = "Settings…";
  TrayMenuRow separator;
  separator.separator = true;
  item.menu = {settings, separator};
  ASSERT_TRUE(app.tray().create(item));
  app.tray().on_menu_event([&](const std::string& item, const std::string& row) {
    EXPECT_TRUE(app.is_main_thread());
    seen.push_back(item + "/" + row);
  });
  EXPECT_TRUE(app.tray().choose("tarnwick", "settings"));
  // The menu has no row "quit", so the choice reports false and the menu callback does not run for
  // it.
  EXPECT_FALSE(app.tray().choose("tarnwick", "quit"));
  app.tray().fail_next_creation("no status bar");
  // A new id, so that the failure can only be the one asked for and not a clash with the item
  // created above.
  item.id = "other";
  EXPECT_EQ(app.tray().create(item).error(), "no status bar");
  app.drain_main_thread();
  EXPECT_EQ(seen, (std::vector<std::string>{"Command+Shift+2 down", "Command+Shift+2 up",
                                            "tarnwick/settings"}));
  app.hot_keys().unregister_all();
  EXPECT_FALSE(app.hot_keys().is_registered("Command+Shift+2"));
}

// The launcher holds grants of its own, exactly the shell commands it uses, whatever the
// program's grants: anything else it calls is refused as any window's ungranted call is,
// and does not run.
TEST(FakeAppHandleTest, TheLauncherMayCallOnlyTheShellCommandsItUses) {
  // Built without permissions, so whatever gets through below rests on the launcher's own grants.
  FakeAppHandle app;
  WindowConfig launcher;
  launcher.label = std::string(kLauncherLabel);
  ASSERT_TRUE(app.build_window(launcher));
  struct Case {
    // Shown in the trace when a case fails; left empty where a case carries on the reason of the
    // one above it.
    const char* why;
    const char* command;
    support::Json args;
    // The refusal, or none when the call is let through.
    std::optional<std::string> refused;
  };
  const std::string acl = " not allowed by ACL";
  const Case cases[] = {
      {"the launcher hears when what it shows changed", "plugin:event|listen",
       support::Json{{"event", std::string(kLauncherChangedEvent)}}, std::nullopt},
      {"", "plugin:event|unlisten", support::Json{{"eventId", std::uint64_t{1}}}, std::nullopt},
      {"its own commands", "plugin:launcher|state", support::Json::object(), std::nullopt},
      {"", "plugin:launcher|press", support::Json{{"chord", "Alt+Super+9"}}, std::nullopt},
      {"", "plugin:launcher|choose", support::Json{{"item", "none"}, {"row", "none"}},
       std::nullopt},
      {"closing its own window is granted to none but the windows that close on Escape",
       "plugin:window|close", support::Json::object(), "Command plugin:window|close" + acl},
      {"a command the program's windows hold", "plugin:window|title", support::Json::object(),
       "Command plugin:window|title" + acl},
      {"", "plugin:tray|set_icon", support::Json::object(), "Command plugin:tray|set_icon" + acl},
      {"a name that differs from a grant in letter case", "plugin:launcher|State",
       support::Json::object(), "Command plugin:launcher|State" + acl},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + ": " + c.command);
    // The literal has to match kLauncherLabel, under which the window was built.
    const InvokeResult result = app.invoke_and_wait("launcher", c.command, c.args);
    if (c.refused) {
      EXPECT_EQ(result, InvokeResult::rejected(*c.refused)) << result.value;
    } else {
      // Let through does not mean that something happened: the chord and the tray item named above
      // do not exist, and the call still succeeds.
      EXPECT_TRUE(result.ok) << result.value;
    }
  }
  // The refused close did not run.
  EXPECT_TRUE(app.has_window("launcher"));
  // Application commands need no grant from a page of the shell's own origin, the
  // launcher's included: this one reaches the (empty) dispatcher.
  EXPECT_EQ(app.invoke_and_wait("launcher", "get_snapshot", support::Json::object()),
            InvokeResult::rejected("command get_snapshot not found"));
}

// The launcher page's commands: what it shows, choosing a row and pressing a chord as the
// user's hand would; no other page may call them.
TEST(FakeAppHandleTest, TheLauncherCommandsAreTheLaunchersAlone) {
  FakeAppHandle app;
  WindowConfig launcher;
  launcher.label = std::string(kLauncherLabel);
  ASSERT_TRUE(app.build_window(launcher));
  WindowConfig settings;
  settings.label = "settings";
  settings.title = "Tarnwick settings";
  settings.visible = false;
  ASSERT_TRUE(app.build_window(settings));

  // Filled on the main thread by the hot-key and tray callbacks, and read only after a drain.
  std::vector<std::string> seen;
  ASSERT_TRUE(app.hot_keys().register_chord(
      "Alt+Super+4", [&](const std::string& chord, HotKeyState state) {
        seen.push_back(chord + (state == HotKeyState::Pressed ? " down" : " up"));
      }));
  TrayItem item;
  item.id = "tarnwick";
  // Four bytes stand in for an image. The state reports them in base64, as "iVBORw==".
  item.icon = TrayIcon{"idle", std::string("\x89PNG", 4), true};
  TrayMenuRow quit;
  quit.id = "quit";
  quit.label = "Quit Tarnwick";
  quit.accelerator = "CmdOrCtrl+Q";
  item.menu = {quit};
  ASSERT_TRUE(app.tray().create(item));
  app.tray().on_menu_event(
      [&](const std::string& tray, const std::string& row) { seen.push_back(tray + "/" + row); });

  const InvokeResult state =
      app.invoke_and_wait("launcher", "plugin:launcher|state", support::Json::object());
  ASSERT_TRUE(state.ok) << state.value;
  // Compared as text, so the order of the keys counts as well. The launcher leaves its own window
  // out of the list, and "menuOnLeftClick" shows the default, as the item did not set it.
  EXPECT_EQ(state.value.dump(),
            R"({"trayItems":[{"id":"tarnwick","icon":{"variant":"idle","png":"iVBORw==",)"
            R"("template":true},"menuOnLeftClick":true,"menu":[{"id":"quit","label":"Quit )"
            R"(Tarnwick","separator":false,"enabled":true,"accelerator":"CmdOrCtrl+Q"}]}],)"
            R"("hotKeys":["Alt+Super+4"],"windows":[{"label":"settings","title":"Tarnwick )"
            R"(settings","url":")" +
                *app.window_url("settings") + R"(","visible":false}]})");

  auto args = [](const char* key, const char* value, const char* key2 = nullptr,
                 const char* value2 = nullptr) {
    support::Json json = support::Json::object();
    json[key] = value;
    if (key2 != nullptr) json[key2] = value2;
    return json;
  };
  EXPECT_EQ(app.invoke_and_wait("launcher", "plugin:launcher|choose",
                                args("item", "tarnwick", "row", "quit")),
            InvokeResult::resolved(true));
  // An unknown row is a successful call that answers false, whereas the missing chord further down
  // is an error.
  EXPECT_EQ(app.invoke_and_wait("launcher", "plugin:launcher|choose",
                                args("item", "tarnwick", "row", "about")),
            InvokeResult::resolved(false));
  // One press command stands for the full stroke: `seen` gets both the "down" and the "up" entry
  // from it.
  EXPECT_EQ(app.invoke_and_wait("launcher", "plugin:launcher|press", args("chord", "Alt+Super+4")),
            InvokeResult::resolved(true));
  EXPECT_FALSE(
      app.invoke_and_wait("launcher", "plugin:launcher|press", support::Json::object()).ok);
  // Another page is refused, and nothing happens.
  for (const char* command : {"plugin:launcher|state", "plugin:launcher|choose"}) {
    // These arguments would choose the quit row if the call got through; `seen` then would hold
    // "tarnwick/quit" twice.
    const InvokeResult refused =
        app.invoke_and_wait("settings", command, args("item", "tarnwick", "row", "quit"));
    EXPECT_FALSE(refused.ok) << command;
  }
  app.drain_main_thread();
  EXPECT_EQ(seen,
            (std::vector<std::string>{"tarnwick/quit", "Alt+Super+4 down", "Alt+Super+4 up"}));

  // What the launcher shows changed: it is told so.
  const auto told = [&] {
    int count = 0;
    for (const auto& event : app.emitted()) {
      if (event.event == kLauncherChangedEvent && event.label == "launcher") ++count;
    }
    return count;
  };
  // The set-up above may already have sent notices, so only the growth from here is compared.
  const int before = told();
  ASSERT_TRUE(app.show_window("settings"));
  ASSERT_TRUE(app.tray().set_menu("tarnwick", {}));
  app.hot_keys().unregister_all();
  // One notice for each of the three changes: the window shown, the menu replaced, the hot keys
  // dropped. No drain precedes the count, so the notices must be out before those calls return.
  EXPECT_EQ(told(), before + 3);
}

// The HUD's and the toast's pages live in panels, and their shell windows are never shown:
// the launcher lists such a window as its panel is, and hears when the panel comes and goes.
TEST(FakeAppHandleTest, TheLauncherListsAPanelsWindowAsThePanelIs) {
  FakeAppHandle app;
  WindowConfig launcher;
  launcher.label = std::string(kLauncherLabel);
  ASSERT_TRUE(app.build_window(launcher));
  // Only "hud" gets a panel; "settings" is the control, whose entry must stay the same while the
  // panel comes and goes.
  for (const char* label : {"hud", "settings"}) {
    WindowConfig window;
    window.label = label;
    window.visible = false;
    ASSERT_TRUE(app.build_window(window));
  }
  PanelConfig config;
  // This label ties the panel to the shell window "hud", and makes the panel's visibility the one
  // that is listed.
  config.content_label = "hud";
  AppKitPanels& panels = app.desktop().panels();
  const std::int64_t panel = panels.create(config);

  const auto listed = [&] {
    const InvokeResult state =
        app.invoke_and_wait("launcher", "plugin:launcher|state", support::Json::object());
    EXPECT_TRUE(state.ok) << state.value;
    // Keyed by label, so the comparisons do not depend on the order in which the windows are
    // listed.
    std::map<std::string, bool> visible;
    for (const auto& window : state.value["windows"]) {
      visible[window["label"].get<std::string>()] = window["visible"].get<bool>();
    }
    return visible;
  };
  const auto told = [&] {
    int count = 0;
    for (const auto& event : app.emitted()) {
      if (event.event == kLauncherChangedEvent && event.label == "launcher") ++count;
    }
    return count;
  };
  using Listed = std::map<std::string, bool>;
  // Creating a panel does not order it in, so "hud" starts out as not visible.
  EXPECT_EQ(listed(), (Listed{{"hud", false}, {"settings", false}}));

  const int before = told();
  panels.order_front_regardless(panel);
  EXPECT_EQ(listed(), (Listed{{"hud", true}, {"settings", false}}));
  EXPECT_EQ(told(), before + 1);
  // Ordered in again: nothing changed, nothing told.
  panels.order_front_regardless(panel);
  EXPECT_EQ(told(), before + 1);
  panels.order_out(panel);
  EXPECT_EQ(listed(), (Listed{{"hud", false}, {"settings", false}}));
  EXPECT_EQ(told(), before + 2);
  // The shell's own record does not speak for a window a panel hosts.
  ASSERT_TRUE(app.show_window("hud"));
  EXPECT_EQ(listed(), (Listed{{"hud", false}, {"settings", false}}));
}

TEST(FakeAppHandleTest, TheDesktopModelAndTheFrontmostApplication) {
  FakeAppHandle app;
  auto& desktop = app.desktop();
  std::atomic<int> became_active{0};
  desktop.on_became_active([&] { ++became_active; });
  desktop.set_application_active(true);
  // Already active, so this is no change and observers stay silent; that is why the count ends at
  // 1 and not 2.
  desktop.set_application_active(true);
  ASSERT_TRUE(desktop.hide_application());
  EXPECT_TRUE(desktop.application_hidden());
  EXPECT_FALSE(desktop.application_active());
  // The failure is used up by one call: the first un-hide gets the error and the second succeeds.
  desktop.fail_next_hide_change("refused");
  EXPECT_EQ(desktop.unhide_application().error(), "refused");
  ASSERT_TRUE(desktop.unhide_application());
  app.drain_main_thread();
  // Un-hiding did not make the application active again, or the count would be 2.
  EXPECT_EQ(became_active.load(), 1);

  // With no application added there is no frontmost one. Later the active flag decides, not the
  // order of adding: pid 42 leads although it came second.
  EXPECT_EQ(desktop.applications().frontmost(), std::nullopt);
  RunningApplication finder;
  finder.pid = 41;
  desktop.applications().add(finder);
  RunningApplication terminal;
  terminal.pid = 42;
  terminal.active = true;
  desktop.applications().add(terminal);
  ASSERT_TRUE(desktop.applications().frontmost());
  EXPECT_EQ(desktop.applications().frontmost()->pid, 42);
  // Activation moves the frontmost place from 42 to 41 and leaves both applications in the list.
  ASSERT_TRUE(desktop.applications().activate(41));
  EXPECT_EQ(desktop.applications().frontmost()->pid, 41);
  EXPECT_EQ(desktop.applications().list().size(), 2u);
  EXPECT_EQ(desktop.monitors().size(), 1u);
}

// The panel model: moves and key changes a panel causes reach its observers at once,
// other senders' do not; screens follow the monitors, flipped to a bottom-left origin.
TEST(FakeAppHandleTest, PanelsScreensAndNotifications) {
  FakeAppHandle app;
  auto& desktop = app.desktop();
  AppKitPanels& panels = desktop.panels();
  PanelConfig config;
  config.frame = Rect{0, 0, 640, 320};
  const std::int64_t hud = panels.create(config);
  const std::int64_t other = panels.create(PanelConfig{});
  std::vector<std::string> seen;
  // Observers are bound to one panel, so the later move of `other` adds nothing here.
  panels.observe(kWindowDidMove, hud, [&] { seen.push_back("moved"); });
  panels.observe(kWindowDidResignKey, hud, [&] { seen.push_back("resigned"); });
  panels.set_frame(hud, Rect{0, 0, 640, 400});  // same origin: no move
  panels.set_frame(hud, Rect{10, 0, 640, 400});
  panels.set_frame(other, Rect{10, 10, 1, 1});
  panels.make_key(hud);
  // Only one panel holds the key state, so giving it to `other` takes it from `hud`, which
  // resigns.
  panels.make_key(other);
  EXPECT_EQ(seen, (std::vector<std::string>{"moved", "resigned"}));
  panels.make_key(hud);
  // Ordering out the key panel makes it resign without a successor: a third entry, and no key
  // window.
  panels.order_out(hud);
  EXPECT_EQ(panels.key_window(), std::nullopt);
  EXPECT_EQ(seen.size(), 3u);

  // Two monitors: a 1440 x 900 point primary and a 1920 x 1080 one above-right of it.
  desktop.set_monitors(
      {Monitor{"a", Rect{0, 0, 2880, 1800}, Rect{0, 50, 2880, 1750}, 2},
       Monitor{"b", Rect{1440, -1080, 1920, 1080}, Rect{1440, -1080, 1920, 1080}, 1}});
  ASSERT_EQ(panels.screens().size(), 2u);
  // In points the work area is 0, 25, 1440, 875 from the top left. Its lower edge is at 25 + 875 =
  // 900, the primary's height, so from the bottom left y is 900 - 900 = 0.
  EXPECT_EQ(panels.screens()[0].visible_frame, (Rect{0, 0, 1440, 875}));
  // The second monitor's lower edge is at -1080 + 1080 = 0, the primary's top, so its flipped y is
  // 900 - 0 = 900. At scale 1 the other numbers stay.
  EXPECT_EQ(panels.screens()[1].frame, (Rect{1440, 900, 1920, 1080}));
  // Points here count from the top left, so a negative y lies above the primary: x 1500 is within
  // 1440 to 3360 and y -10 within -1080 to 0.
  EXPECT_EQ(desktop.monitor_at(Point{1500, -10})->name, "b");
  EXPECT_EQ(desktop.monitor_at(Point{-5, 0}), std::nullopt);
  // Panel frames count from the bottom left: y 1000 to 1320 lies within the second screen's 900 to
  // 1980.
  panels.set_frame(hud, Rect{1500, 1000, 640, 320});
  EXPECT_EQ(panels.screen_of(hud)->frame.x, 1440);
  // This frame spans x -5000 to -4360 and touches neither screen, so the panel has none.
  panels.set_frame(hud, Rect{-5000, 0, 640, 320});
  EXPECT_EQ(panels.screen_of(hud), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
