// Installing the three global bindings against a model facility that can refuse, the
// failure texts, the facility of the window shell, and the release at quit.
#include "src/shortcuts/shortcut_registry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

#include "platform/desktop_hot_keys.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/shortcuts/plugin_registrar.hpp"

namespace tarnwick::shortcuts {
namespace {

namespace ws = platform::window_shell;

// A facility that refuses the hot keys it is told to, claims others as held elsewhere,
// and can fail to release.
class ModelRegistrar final : public Registrar {
 public:
  // Records the offer before it looks for a refusal, so `offered` also lists the hot keys that
  // were then refused. It does not consult `held_elsewhere`; a hot key listed there is kept out
  // only because the installer asks is_registered first.
  support::Result<void, std::string> register_hot_key(const HotKey& hot_key,
                                                      ShortcutHandler handler) override {
    offered.push_back(hot_key.text());
    if (auto refusal = refusals.find(hot_key.text()); refusal != refusals.end()) {
      return support::unexpected(refusal->second);
    }
    handlers[hot_key.text()] = std::move(handler);
    return {};
  }
  // Clears the handlers before it reports the configured error, so even a failing release leaves
  // none behind. ReleaseAllOnExit depends on that order.
  support::Result<void, std::string> release_all() override {
    handlers.clear();
    if (release_error) return support::unexpected(*release_error);
    return {};
  }
  // Answers for both kinds of holder: hot keys claimed for someone else, and those this model
  // accepted earlier.
  bool is_registered(const HotKey& hot_key) const override {
    return held_elsewhere.contains(hot_key.text()) || handlers.contains(hot_key.text());
  }

  std::map<std::string, std::string> refusals;
  std::set<std::string> held_elsewhere;
  std::optional<std::string> release_error;
  std::vector<std::string> offered;
  std::map<std::string, ShortcutHandler> handlers;
};

// The three bindings, each handler holding a share of `alive` so a test can see which
// handlers were dropped.
std::vector<ShortcutBinding> bindings_holding(const std::shared_ptr<int>& alive) {
  std::vector<ShortcutBinding> bindings;
  // Follows kShortcutIds, so the vector is in install order and the expected lists can be written
  // in that order too.
  for (ShortcutId id : kShortcutIds) {
    ShortcutBinding binding = story_binding(id);
    // Captured by value, so each handler owns one share: with the caller's own pointer, three
    // handlers make a use count of 4.
    binding.handler = [alive] { ++*alive; };
    bindings.push_back(std::move(binding));
  }
  return bindings;
}

// Every such entry has the same name, so a test tells two of them apart by id.
ReservedChord user_hot_key(std::uint32_t id, MacChord chord) {
  return {id, "a macOS keyboard shortcut", chord, ReservedSource::Observed};
}

std::vector<ShortcutId> ids_of(const std::vector<ShortcutBinding>& bindings) {
  std::vector<ShortcutId> ids;
  for (const auto& binding : bindings) ids.push_back(binding.id);
  return ids;
}

// Runs each row against a new facility and registry, and checks what was offered, where each
// binding ended up and who still owns its handler.
TEST(InstallStoryBindings, EachBindingEndsInExactlyOneListWithItsReason) {
  // The chord of ⌥⌘4 with one more flag, 0x10000, set. The row that uses it still expects
  // CaptureRegion to be refused, so the comparison must disregard that flag.
  const MacChord option_command_4{kOptionFlag | kCommandFlag | 0x10000, 21};
  // Has the same key as the screenshot binding, 2, but no Control flag. It shows that a chord is
  // reserved only when the modifiers match as well.
  const ReservedChord dock{52,
                           "Turn Dock hiding on/off",
                           {kOptionFlag | kCommandFlag, 2},
                           ReservedSource::AssumedDefault};
  struct Case {
    const char* why;
    ReservedState reserved;
    std::map<std::string, std::string> refusals;
    std::set<std::string> held_elsewhere;
    std::vector<std::string> offered;
    std::vector<ShortcutId> registered;
    // Keyed by id because the loop below looks up each failure's expected reason by its binding.
    std::map<ShortcutId, RegistrationFailureReason> failed;
  };
  const std::vector<std::string> all = {"Alt+Command+4", "Alt+Command+P", "Control+Alt+Command+D"};
  // The ⌥⌘4 row lists id 70 before id 60 and expects 60 in the reason, so the entry named does not
  // depend on the order in which the chords are given.
  const Case cases[] = {
      {"unknown: nothing is refused on macOS's account",
       ReservedState::unknown(),
       {},
       {},
       all,
       {ShortcutId::CaptureRegion, ShortcutId::HudToggle, ShortcutId::MostRecentScreenshot},
       {}},
      {"the assumed ⌥⌘D does not take ⌃⌥⌘D",
       ReservedState::known({dock}),
       {},
       {},
       all,
       {ShortcutId::CaptureRegion, ShortcutId::HudToggle, ShortcutId::MostRecentScreenshot},
       {}},
      {"a user hot key on ⌥⌘4 (caps lock stored too) is never offered",
       ReservedState::known(
           {dock, user_hot_key(70, option_command_4), user_hot_key(60, option_command_4)}),
       {},
       {},
       {"Alt+Command+P", "Control+Alt+Command+D"},
       {ShortcutId::HudToggle, ShortcutId::MostRecentScreenshot},
       {{ShortcutId::CaptureRegion, ReservedBySystem{60, "a macOS keyboard shortcut"}}}},
      {"the facility refuses ⌥⌘P with its own words",
       ReservedState::unknown(),
       {{"Alt+Command+P", "the hot key is grabbed"}},
       {},
       all,
       {ShortcutId::CaptureRegion, ShortcutId::MostRecentScreenshot},
       {{ShortcutId::HudToggle, RegistrarRefused{"the hot key is grabbed"}}}},
      {"a hot key the facility already holds is not offered",
       ReservedState::unknown(),
       {},
       {"Control+Alt+Command+D"},
       {"Alt+Command+4", "Alt+Command+P"},
       {ShortcutId::CaptureRegion, ShortcutId::HudToggle},
       {{ShortcutId::MostRecentScreenshot, HeldByAnotherBinding{}}}},
  };
  for (const Case& c : cases) {
    ModelRegistrar registrar;
    registrar.refusals = c.refusals;
    registrar.held_elsewhere = c.held_elsewhere;
    ShortcutRegistry registry;
    auto alive = std::make_shared<int>(0);
    // The vector is a temporary, gone after this statement, so no handler survives in the test
    // itself and the use count below is exact.
    install_story_bindings(registry, registrar, c.reserved, bindings_holding(alive));
    // Tells a binding refused beforehand from one the facility refused: the first is absent here,
    // the second is present.
    EXPECT_EQ(registrar.offered, c.offered) << c.why;
    EXPECT_EQ(ids_of(registry.registered), c.registered) << c.why;
    // Equal sizes, together with the lookup of each id below, keep an expected failure from going
    // missing unnoticed. It stops the test at once, as the later checks rely on it.
    ASSERT_EQ(registry.failures.size(), c.failed.size()) << c.why;
    for (const auto& failure : registry.failures) {
      // Must stop the test on a miss, because `at` on the next line would throw for an id that is
      // not in the map.
      ASSERT_TRUE(c.failed.contains(failure.binding.id)) << c.why;
      EXPECT_EQ(failure.reason, c.failed.at(failure.binding.id)) << c.why;
      EXPECT_FALSE(failure.binding.handler) << c.why;
    }
    for (const auto& binding : registry.registered) EXPECT_FALSE(binding.handler) << c.why;
    // Only the facility keeps handlers: the failed ones are gone.
    EXPECT_EQ(alive.use_count(), 1 + static_cast<long>(registrar.handlers.size())) << c.why;
  }
}

// Puts HudToggle first, against the order of kShortcutIds, to show that the order of the vector
// passed in decides which binding wins.
TEST(InstallStoryBindings, ASecondBindingOnTheSameHotKeyIsHeldByTheFirst) {
  ModelRegistrar registrar;
  ShortcutRegistry registry;
  std::vector<ShortcutBinding> bindings = {story_binding(ShortcutId::HudToggle),
                                           story_binding(ShortcutId::CaptureRegion)};
  // Changes the hot key alone; the macOS chord still says ⌥⌘4. With an unknown reserved state that
  // chord plays no part, so the refusal can come only from the shared hot key.
  bindings[1].hot_key = bindings[0].hot_key;
  install_story_bindings(registry, registrar, ReservedState::unknown(), std::move(bindings));
  // One entry, not two: the second binding is turned away before the facility sees it.
  EXPECT_EQ(registrar.offered, std::vector<std::string>{"Alt+Command+P"});
  ASSERT_EQ(registry.failures.size(), 1u);
  EXPECT_EQ(registry.failures[0].binding.id, ShortcutId::CaptureRegion);
  EXPECT_EQ(registry.failures[0].reason, RegistrationFailureReason(HeldByAnotherBinding{}));
}

// Covers each kind of reason once. A reserved chord names the macOS shortcut to turn off, while
// the other two share their message and advice and differ in the log line.
TEST(ShortcutRegistrationFailure, SaysWhatHappenedAndWhatToDo) {
  struct Case {
    ShortcutId id;
    RegistrationFailureReason reason;
    std::string message;
    std::string user_action;
    std::string log_line;
  };
  const Case cases[] = {
      {ShortcutId::CaptureRegion, ReservedBySystem{60, "a macOS keyboard shortcut"},
       "Tarnwick did not register ⌥⌘4, the keyboard shortcut that starts a region capture, "
       "because macOS uses ⌥⌘4 for “a macOS keyboard shortcut”. Pressing it runs the macOS "
       "shortcut instead.",
       "To use ⌥⌘4 in Tarnwick, turn off “a macOS keyboard shortcut” in System Settings > "
       "Keyboard > Keyboard Shortcuts, then quit Tarnwick from the menu bar icon and start it "
       "again.",
       "tarnwick: could not register the ⌥⌘4 shortcut starts a region capture (CaptureRegion, "
       "owned by Story 1.8 (region capture)): reserved by macOS symbolic hot key 60 (a macOS "
       "keyboard shortcut)"},
      {ShortcutId::HudToggle,
       RegistrarRefused{"the hot key Alt+Command+P is held by another application"},
       "Tarnwick could not register ⌥⌘P, the keyboard shortcut that opens the session HUD, so "
       "pressing it will do nothing in this session. Another app or macOS itself is most likely "
       "already using that combination.",
       "Find the app that is using ⌥⌘P and quit it, then quit Tarnwick from the menu bar icon "
       "and start it again.",
       "tarnwick: could not register the ⌥⌘P shortcut opens the session HUD (HudToggle, owned "
       "by Story 2.14 (browse-mode HUD)): the hot key Alt+Command+P is held by another "
       "application"},
      {ShortcutId::MostRecentScreenshot, HeldByAnotherBinding{},
       "Tarnwick could not register ⌃⌥⌘D, the keyboard shortcut that drops the most recent "
       "screenshot, so pressing it will do nothing in this session. Another app or macOS itself "
       "is most likely already using that combination.",
       "Find the app that is using ⌃⌥⌘D and quit it, then quit Tarnwick from the menu bar icon "
       "and start it again.",
       "tarnwick: could not register the ⌃⌥⌘D shortcut drops the most recent screenshot "
       "(MostRecentScreenshot, owned by Story 2.13 (recent screenshot drop)): Tarnwick is "
       "already holding this combination for another binding"},
  };
  for (const Case& c : cases) {
    // The chord, purpose and owner come from the table, so rewording an entry there changes these
    // texts. The purpose follows "the keyboard shortcut that" and has to read on from it.
    const ShortcutRegistrationFailure failure{story_binding(c.id), c.reason};
    EXPECT_EQ(failure.report().message, c.message);
    EXPECT_EQ(failure.report().user_action, c.user_action);
    EXPECT_EQ(failure.log_line(), c.log_line);
  }
}

// Registers through the window shell's fake and follows one press from the facility to the
// handler.
TEST(PluginRegistrar, RunsTheHandlerOnPressOnlyOnTheMainThread) {
  ws::FakeAppHandle app;
  PluginRegistrar registrar(app);
  int presses = 0;
  ASSERT_TRUE(registrar.register_hot_key(story_binding(ShortcutId::HudToggle).hot_key, [&] {
    EXPECT_TRUE(app.is_main_thread());
    ++presses;
  }));
  EXPECT_TRUE(registrar.is_registered(story_binding(ShortcutId::HudToggle).hot_key));
  EXPECT_FALSE(registrar.is_registered(story_binding(ShortcutId::CaptureRegion).hot_key));
  // The second registration must fail without replacing the first handler; if its empty lambda
  // took over, `presses` would stay 0.
  EXPECT_FALSE(registrar.register_hot_key(story_binding(ShortcutId::HudToggle).hot_key, [] {}));
  ASSERT_TRUE(app.hot_keys().press("Alt+Command+P"));
  // Releasing the key must not run the handler again, which the count of exactly 1 confirms.
  ASSERT_TRUE(app.hot_keys().release("Alt+Command+P"));
  // Work handed to the main thread runs here, so the count is read after this call.
  app.drain_main_thread();
  EXPECT_EQ(presses, 1);
  ASSERT_TRUE(registrar.release_all());
  EXPECT_TRUE(app.hot_keys().registered().empty());
}

// Desktop key grabs that another client may hold.
class ModelDesktop final : public platform::DesktopHotKeys {
 public:
  support::Result<void, std::string> grab(const std::string& chord) override {
    if (held_elsewhere.contains(chord)) return support::unexpected("held on the desktop");
    grabbed.insert(chord);
    return {};
  }
  // Leaves `held_elsewhere` alone, since those grabs belong to another client.
  void ungrab_all() override { grabbed.clear(); }

  std::set<std::string> held_elsewhere;
  std::set<std::string> grabbed;
};

// Checks that the shell's registrations and the desktop's grabs stay in step, both when a grab is
// refused and on release.
TEST(PluginRegistrar, GrabsOnTheDesktopTooAndRegistersNothingItCannotGrab) {
  ws::FakeAppHandle app;
  auto desktop = std::make_shared<ModelDesktop>();
  desktop->held_elsewhere.insert("Alt+Command+P");
  // Handed over as the interface type, while the test keeps its own pointer to the model to read
  // `grabbed`.
  app.manage(std::shared_ptr<platform::DesktopHotKeys>(desktop));
  PluginRegistrar registrar(app);
  EXPECT_TRUE(registrar.register_hot_key(story_binding(ShortcutId::CaptureRegion).hot_key, [] {}));
  auto refused = registrar.register_hot_key(story_binding(ShortcutId::HudToggle).hot_key, [] {});
  ASSERT_FALSE(refused);
  // The desktop's words come through unchanged, ready to serve as the refusal's text.
  EXPECT_EQ(refused.error(), "held on the desktop");
  // The refused ⌥⌘P must be missing from the shell's list as well as from the desktop's.
  EXPECT_EQ(app.hot_keys().registered(), std::vector<std::string>{"Alt+Command+4"});
  EXPECT_EQ(desktop->grabbed, std::set<std::string>{"Alt+Command+4"});
  ASSERT_TRUE(registrar.release_all());
  EXPECT_TRUE(desktop->grabbed.empty());
  EXPECT_TRUE(app.hot_keys().registered().empty());
}

// Starts with two registered bindings and one failure, then lets the release fail, to show that
// the registry is updated all the same.
TEST(ReleaseAllOnExit, EmptiesTheRegisteredListEvenWhenReleasingFails) {
  ws::FakeAppHandle app;
  ModelRegistrar registrar;
  registrar.refusals["Alt+Command+P"] = "refused";
  registrar.release_error = "the facility is gone";
  ShortcutRegistry registry;
  auto alive = std::make_shared<int>(0);
  install_story_bindings(registry, registrar, ReservedState::unknown(), bindings_holding(alive));
  // Before the registry is managed by the application there is nothing to read, so the result is
  // empty and not a pair of empty lists.
  EXPECT_FALSE(read_registry(app, [](ShortcutRegistry&) { return true; }).has_value());
  app.manage(std::make_shared<ManagedShortcuts>(std::move(registry)));

  ::testing::internal::CaptureStderr();
  // Returns normally although the facility reports an error; the error shows up as one line on
  // stderr.
  release_all_on_exit(app, registrar);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: could not release the global shortcuts on exit: the facility is gone\n");
  // Copies out the two sizes, so nothing refers to the guarded registry after the call.
  auto lists = read_registry(app, [](const ShortcutRegistry& held) {
    return std::pair(held.registered.size(), held.failures.size());
  });
  ASSERT_TRUE(lists.has_value());
  // The registered list goes from 2 to 0, while the failure of ⌥⌘P stays on record.
  EXPECT_EQ(*lists, std::pair(std::size_t{0}, std::size_t{1}));
  EXPECT_TRUE(registrar.handlers.empty());
}

}  // namespace
}  // namespace tarnwick::shortcuts
