// The developer accessibility harness on the in-memory shell: reading its variables, the
// refusals of its two commands, building each candidate's window on the window and
// application models, and the dismissal that restores the class and the application
// that was in front.

#include "src/windows/spike_hud_a11y.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/spike_hud_a11y_dismiss.hpp"
#include "src/commands/spike_hud_a11y_log.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json.hpp"

namespace tarnwick::windows::spike_hud_a11y {
namespace {

namespace ws = platform::window_shell;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// The fixture's other application, in front when a harness is built. Its number turns up again in
// the expected "pid 4242" lines, so the two have to change together.
constexpr std::int32_t kTerminalPid = 4242;

// Trimming comes before the comparison, and what is left has to be exactly one of the four
// letters. " b " becomes "b", then "B", and is accepted; "AB" and "A." start with a valid letter
// and still give none.
TEST(SpikeHudVariablesTest, CandidateIsTrimmedAndUpperCasedBeforeTheCheck) {
  struct Case {
    std::string raw;
    std::optional<char> letter;
  };
  const Case cases[] = {
      {" b ", 'B'},                                           // blanks around a lower-case letter
      {"\tC\n", 'C'},                                         // any white space
      {"a", 'A'},           {"D", 'D'}, {"E", std::nullopt},  // not a candidate
      {"AB", std::nullopt},                                   // two candidates are none
      {"", std::nullopt},                                     // set but empty
      {" ", std::nullopt},                                    // only white space
      {"A.", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto candidate = parse_candidate(c.raw);
    // Asserting on presence first stops the test at the failing value. The letters are compared
    // only when there is one, so neither optional is dereferenced while empty.
    ASSERT_EQ(candidate.has_value(), c.letter.has_value()) << '"' << c.raw << '"';
    if (candidate) {
      EXPECT_EQ(candidate_letter(*candidate), *c.letter) << '"' << c.raw << '"';
    }
  }
}

// Trimming, then at most one plus, then digits to the end of the text: " +40 " gives 40, while
// "12ms" and "1.5" give none instead of the 12 or 1 they begin with. A number too large for 64
// bits gives none as well; it neither wraps nor saturates.
TEST(SpikeHudVariablesTest, ShowDelayIsAnUnsignedDecimalWithAnOptionalPlus) {
  struct Case {
    std::string raw;
    std::optional<std::uint64_t> delay;
  };
  const Case cases[] = {
      {"250", 250},
      {" +40 ", 40},  // trimmed, plus sign allowed
      {"0", 0},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},  // no sign but plus
      {"1.5", std::nullopt},
      {"12ms", std::nullopt},
      {"++3", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // beyond 64 bits
  };
  for (const Case& c : cases) EXPECT_EQ(parse_show_delay(c.raw), c.delay) << '"' << c.raw << '"';

  ::testing::internal::CaptureStderr();
  // The second field is the show delay. "soon" falls back to 5000 and is reported, an unset
  // variable falls back to 5000 silently, and " 75" is used. The exact comparison of standard
  // error below holds all three calls to a single line.
  EXPECT_EQ(show_delay(SpikeEnvironment{"A", "soon", {}, {}}), 5000u);
  EXPECT_EQ(show_delay(SpikeEnvironment{"A", {}, {}, {}}), 5000u);
  EXPECT_EQ(show_delay(SpikeEnvironment{"A", " 75", {}, {}}), 75u);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[HUD-A11Y] ERROR TARNWICK_SPIKE_HUD_SHOW_DELAY_MS=\"soon\" is not a number, using "
            "5000\n");
}

TEST(SpikeHudVariablesTest, PageAddressCarriesTheValuesTrimmedAndAsWritten) {
  EXPECT_EQ(harness_page('A', SpikeEnvironment{}), "spikes/hud-a11y/index.html?candidate=A");
  // The letter comes from the first argument. The environment's own candidate, here "d", does not
  // reach the address, which is how a resolved D shows up as A or B on the page. The show delay
  // has no place in it either.
  EXPECT_EQ(harness_page('B', SpikeEnvironment{"d", {}, " roving ", "9000 "}),
            "spikes/hud-a11y/index.html?candidate=B&focus=roving&delay=9000");
  // The value goes in unescaped: the blank and the "&" in "a b&c" stay as written. An unset focus
  // leaves out its whole "&focus=" part.
  EXPECT_EQ(harness_page('C', SpikeEnvironment{"C", {}, {}, "a b&c"}),
            "spikes/hud-a11y/index.html?candidate=C&delay=a b&c");
}

// An application with the harness's two commands, a default window "main" and
// another application in front.
struct Harness {
  // The flags belong to the process, not to the application, so they are cleared before anything
  // else in case an earlier test left them set. The command bodies are registered before the
  // dispatcher takes them over. "main" is shown so that hiding it can be observed, and the
  // terminal is added as the frontmost application.
  Harness() {
    set_flags_for_tests(false, false);
    shell::CommandBodies bodies;
    commands::register_spike_hud_a11y_log(bodies);
    commands::register_spike_hud_a11y_dismiss(bodies);
    ws::FakeShellOptions options;
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    app = std::make_unique<ws::FakeAppHandle>(std::move(options));
    ws::WindowConfig main;
    main.label = "main";
    EXPECT_TRUE(app->build_window(main));
    EXPECT_TRUE(app->show_window("main"));
    app->desktop().applications().add(platform::RunningApplication{
        kTerminalPid, platform::ActivationPolicy::Regular, "Terminal", std::nullopt, false, true});
  }
  // The application is torn down first and the flags are cleared after it, so nothing that runs
  // during the teardown can leave a flag set for the next harness in the process.
  ~Harness() {
    app.reset();
    set_flags_for_tests(false, false);
  }

  // Setup on the main thread; its lines.
  std::pair<std::string, std::string> set_up(const SpikeEnvironment& environment) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The closure holds references to this function's arguments, so it must have run before the
    // function returns. Draining the main thread afterwards also brings the lines of steps posted
    // by the setup into the captures.
    EXPECT_TRUE(app->on_main_thread([&] { setup(*app, environment); }));
    app->drain_main_thread();
    std::string err = ::testing::internal::GetCapturedStderr();
    return {::testing::internal::GetCapturedStdout(), std::move(err)};
  }
  // Activates the harness without its delay, then builds the window for `requested` on
  // the main thread; its lines and result.
  struct Built {
    std::string out;
    std::string err;
    // What build_and_show returned. dismiss_from_page leaves it default-constructed and checks the
    // command's reply itself.
    support::Result<void, std::string> result;
  };
  Built build(Candidate requested, SpikeEnvironment environment = {}) {
    // The setup step normally manages the state; a build without setup has to supply it. The check
    // allows for a build on an application that has been through setup already, as in the log
    // test.
    if (app->try_state<SpikeState>() == nullptr) app->manage(SpikeState{});
    // Turns the active flag on, because the two commands are refused without it, and passes the
    // shown flag back unchanged so that a test still sees whether this build set it.
    set_flags_for_tests(true, harness_shown());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Filled in by the closure on the main thread and read right after the call, with no drain
    // between: this relies on on_main_thread having run the closure by the time it returns.
    support::Result<void, std::string> result;
    EXPECT_TRUE(
        app->on_main_thread([&] { result = build_and_show(*app, requested, environment); }));
    std::string err = ::testing::internal::GetCapturedStderr();
    return {::testing::internal::GetCapturedStdout(), std::move(err), std::move(result)};
  }
  // Calls a command as the page of `window` would and waits for the reply. The window's label
  // matters, because the commands decide by it whether to refuse.
  ws::InvokeResult call(const std::string& window, const std::string& command,
                        support::Json args = support::Json::object()) {
    return app->invoke_and_wait(window, command, std::move(args));
  }
  // Escape from the harness page: the command, then what it posted to the main thread.
  Built dismiss_from_page() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The reply can arrive before the window is closed, since the dismissal posts its steps to the
    // main thread. The captures therefore end after the drain; ending them at the reply could lose
    // the lines of those steps.
    const ws::InvokeResult reply = call(std::string(kHarnessLabel), "spike_hud_a11y_dismiss");
    app->drain_main_thread();
    std::string err = ::testing::internal::GetCapturedStderr();
    Built done{::testing::internal::GetCapturedStdout(), std::move(err), {}};
    // The page gets null even when the dismissal found nothing to restore or close. Such cases
    // show up in the captured lines, not in the reply.
    EXPECT_EQ(reply, ws::InvokeResult::resolved(nullptr)) << reply.value.dump();
    return done;
  }
  // Finds the native window by the label of its content, so the look-up works whatever class the
  // window has been given. None when no native window hosts the harness, for example after the
  // close.
  std::optional<ws::NativePanel> harness_window() const {
    auto number = app->desktop().panels().window_hosting(kHarnessLabel);
    if (!number) return std::nullopt;
    return app->desktop().panels().panel(*number);
  }

  // Held by pointer so that the destructor can end the application before it clears the flags.
  std::unique_ptr<ws::FakeAppHandle> app;
};

TEST(SpikeHudSetupTest, AnInvalidCandidateRefusesAndLeavesTheDefaultWindowVisible) {
  // The empty string is a case of its own: a variable that is set but empty is refused with an
  // error line, whereas an unset one, tested below, keeps the harness off silently.
  for (const std::string raw : {"E", "AB", ""}) {
    Harness harness;
    const auto [out, err] = harness.set_up(SpikeEnvironment{raw, "0", {}, {}});
    EXPECT_EQ(err, "[HUD-A11Y] ERROR TARNWICK_SPIKE_HUD_CANDIDATE=\"" + raw +
                       "\" is not one of A|B|C|D — REFUSING to start the harness. The spike "
                       "stays inert: a mis-spelled candidate must never be measured as if it "
                       "were another candidate (Task 3.5). Fix the value and relaunch.\n");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(harness_active());
    // The state is managed even after a refusal, so code that looks it up finds it whether or not
    // the harness runs.
    EXPECT_NE(harness.app->try_state<SpikeState>(), nullptr);
    EXPECT_TRUE(*harness.app->is_window_visible("main"));
    EXPECT_FALSE(harness.app->has_window(kHarnessLabel));
  }
  // Unset: off, without a line, and the state is still managed for the commands.
  Harness harness;
  // Unset is the ordinary state of the application, so neither stream may get a line. Joining both
  // outputs checks them in one comparison.
  const auto [out, err] = harness.set_up(SpikeEnvironment{});
  EXPECT_EQ(out + err, "");
  EXPECT_FALSE(harness_active());
  EXPECT_NE(harness.app->try_state<SpikeState>(), nullptr);
}

// " b " runs candidate B through the whole setup: the default window hidden, the harness
// built after the delay with an activating panel, the event sent to its page.
TEST(SpikeHudSetupTest, ALowerCaseBWithBlanksRunsCandidateB) {
  // This test captures the output itself instead of using set_up, because the captures have to
  // stay open across the delay, until the window has been built.
  Harness harness;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(harness.app->on_main_thread([&] {
    // Three values carry something to be stripped: blanks around the candidate, a plus before the
    // delay and a blank before the focus delay. The delay of 0 keeps the wait short while still
    // going through the task that posts the build.
    setup(*harness.app, SpikeEnvironment{" b ", "+0", "roving", " 9000"});
  }));
  // The build follows on from a task thread, so the test polls the atomic flag. The deadline turns
  // a build that never happens into a failure after ten seconds instead of a hang.
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!harness_shown() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  // The flag tells that the window was shown, not that the build step has returned. The drain lets
  // that step finish, so that the lines and the event that follow the showing are there to check.
  harness.app->drain_main_thread();
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // Asserted after both captures have ended: a failure leaves the test here, and an open capture
  // would then carry over into the next test. The collected output is printed to show how far the
  // build got.
  ASSERT_TRUE(harness_shown()) << out << err;

  EXPECT_THAT(out,
              HasSubstr("[HUD-A11Y] candidate=B (source: TARNWICK_SPIKE_HUD_CANDIDATE) — SPIKE "
                        "ACTIVE, story 0.5 harness\n"
                        "[HUD-A11Y] harness window will be shown in 0ms — bring ANOTHER app to "
                        "the front now, the frontmost app at show time is the one Esc must "
                        "restore\n"));
  EXPECT_THAT(out, HasSubstr("[HUD-A11Y] hid the default 'main' window for the duration of the "
                             "spike\n"));
  // One continuous string, so it fixes the order as well as the words. The frontmost application
  // is remembered before the window is configured or focused; later, activating the harness could
  // already have changed which application is in front.
  EXPECT_THAT(out, HasSubstr("[HUD-A11Y] building harness window: requested=B resolved=B\n"
                             "[HUD-A11Y] remembered previous frontmost app: Terminal (pid 4242)\n"
                             "[HUD-A11Y] applied shared overlay configuration: level=3 "
                             "collectionBehavior=CanJoinAllSpaces|FullScreenAuxiliary\n"
                             "[HUD-A11Y] reclassed NSWindow -> TarnwickSpikeHudPanel\n"
                             "[HUD-A11Y] style mask set to 0xf (NonactivatingPanel=false)\n"));
  // The class is printed as it stands after the reclass, and the event follows the showing. The
  // page counts its delay from that event, so sending it earlier would start the count before
  // there was a window to see.
  EXPECT_THAT(out, HasSubstr("[HUD-A11Y] harness window shown: candidate=B isKeyWindow=true "
                             "class=TarnwickSpikeHudPanel\n"
                             "[HUD-A11Y] emitted spike-hud-a11y-shown to spike-hud-a11y: the "
                             "dialog-entry delay is anchored here\n"));
  // A reclass that succeeds still writes this warning to standard error. The exact comparison
  // means that a normal run of B writes nothing else there.
  EXPECT_EQ(err,
            "[HUD-A11Y] ERROR reclass hazard: object_setClass replaces the whole method table, "
            "so ALL of NSWindow's overrides are dropped — not only the "
            "canBecomeKeyWindow/canBecomeMainWindow pair that TarnwickSpikeHudPanel "
            "re-declares.\n");

  EXPECT_FALSE(*harness.app->is_window_visible("main"));
  const auto config = harness.app->window_config(kHarnessLabel);
  ASSERT_TRUE(config);
  // The page address has the trimmed values: " 9000" arrives as "9000".
  EXPECT_EQ(config->page, "spikes/hud-a11y/index.html?candidate=B&focus=roving&delay=9000");
  EXPECT_EQ(config->title, "Tarnwick HUD a11y spike");
  EXPECT_EQ(config->inner_width, 560);
  EXPECT_EQ(config->inner_height, 520);
  EXPECT_TRUE(*harness.app->is_window_visible(kHarnessLabel));
  const auto window = harness.harness_window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->config.level, 3);
  // 257 is 1 + 256: the bit for joining all spaces (1 << 0) and the one for a full-screen
  // auxiliary window (1 << 8), the two names in the logged line.
  EXPECT_EQ(window->config.collection_behavior, 257u);
  // B activates the application as well as making its window key; A leaves this false.
  EXPECT_TRUE(harness.app->desktop().application_active());
  // The checks in the loop run only for a matching event, so without this flag the test would pass
  // if the event had never been sent.
  bool emitted = false;
  for (const auto& event : harness.app->emitted()) {
    if (event.event != kShownEvent) continue;
    emitted = true;
    EXPECT_EQ(event.label, std::string(kHarnessLabel));
    // The payload is the resolved letter, the same one the page address carries.
    EXPECT_EQ(event.payload, "B");
  }
  EXPECT_TRUE(emitted);
}

// D resolves by VoiceOver; with it on, the window is B's and B is printed everywhere.
TEST(SpikeHudBuildTest, EachCandidateConfiguresItsWindow) {
  struct Case {
    Candidate requested;
    bool voice_over;
    std::string resolution_line;  // empty: none expected
    char resolved;
    std::string mask_line;  // empty: no reclass
    bool application_activated;
  };
  // In the masks the non-activating bit is 0x80: A has 0x0F + 0x80 = 0x8F, B has 0x0F alone. D has
  // no configuration of its own; its two rows repeat the values of B and A and add the line that
  // tells how it was resolved.
  const Case cases[] = {
      {Candidate::A, false, "", 'A', "style mask set to 0x8f (NonactivatingPanel=true)", false},
      {Candidate::B, false, "", 'B', "style mask set to 0xf (NonactivatingPanel=false)", true},
      {Candidate::C, false, "", 'C', "", true},
      {Candidate::D, true, "candidate D adaptive resolution: voiceOverEnabled=true -> B", 'B',
       "style mask set to 0xf (NonactivatingPanel=false)", true},
      {Candidate::D, false, "candidate D adaptive resolution: voiceOverEnabled=false -> A", 'A',
       "style mask set to 0x8f (NonactivatingPanel=true)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, candidate_letter(c.requested)) +
                 " voiceOver=" + (c.voice_over ? "on" : "off"));
    Harness harness;
    // Set before the build, because D is resolved while the window is being built.
    harness.app->desktop().set_voice_over_enabled(c.voice_over);
    const auto built = harness.build(c.requested);
    ASSERT_TRUE(built.result) << built.result.error();
    if (!c.resolution_line.empty()) {
      EXPECT_THAT(built.out, HasSubstr("[HUD-A11Y] " + c.resolution_line + "\n"));
    } else {
      EXPECT_THAT(built.out, Not(HasSubstr("adaptive resolution")));
    }
    // The requested and the resolved letter differ for D alone. Logging both lets a reader of the
    // output tell a D that became B from a plain B.
    EXPECT_THAT(built.out, HasSubstr(fmt::format("building harness window: requested={} "
                                                 "resolved={}\n",
                                                 candidate_letter(c.requested), c.resolved)));
    const auto window = harness.harness_window();
    ASSERT_TRUE(window);
    if (c.mask_line.empty()) {
      EXPECT_THAT(built.out, HasSubstr("[HUD-A11Y] candidate C: no class change"));
      EXPECT_THAT(built.out, Not(HasSubstr("reclassed")));
      EXPECT_EQ(window->config.class_name, "NSWindow");
      // The mask the shell gave its window. C has to leave both class and mask alone, since it is
      // the configuration the reclassed windows are compared with.
      EXPECT_EQ(window->config.style_mask, 0xFu);
    } else {
      EXPECT_THAT(built.out, HasSubstr("[HUD-A11Y] " + c.mask_line + "\n"));
      EXPECT_EQ(window->config.class_name, "TarnwickSpikeHudPanel");
    }
    // Tested on the resolved letter, so the row where D becomes A has to write this line too.
    if (c.resolved == 'A') {
      EXPECT_THAT(built.out, HasSubstr("[HUD-A11Y] candidate A: makeKeyWindow only — the "
                                       "application was deliberately NOT activated\n"));
    }
    // Read together with the next check, this is the difference between the candidates: with A the
    // window is key while the application stays inactive, with B and C the window is key and the
    // application active.
    EXPECT_EQ(harness.app->desktop().application_active(), c.application_activated);
    EXPECT_TRUE(harness.app->desktop().panels().is_key(window->window_number));
    EXPECT_THAT(built.out, HasSubstr(fmt::format("harness window shown: candidate={} "
                                                 "isKeyWindow=true class={}\n",
                                                 c.resolved, window->config.class_name)));
    // D itself does not appear in the address; the page is told what D became.
    EXPECT_EQ(harness.app->window_config(kHarnessLabel)->page,
              fmt::format("spikes/hud-a11y/index.html?candidate={}", c.resolved));
    EXPECT_TRUE(harness_shown());
  }
}

// The class the shell's window already has decides whether the reclass may go ahead and
// what is restored before the close.
TEST(SpikeHudBuildTest, TheLiveClassDecidesTheReclass) {
  struct Case {
    std::string live_class;
    std::optional<std::size_t> declared_size;  // a class of the test's own
    std::string error;                         // empty: the reclass goes ahead
    bool kvo_hazard;
  };
  // The hazard is recognised by the start of the class name, so the "X" before the prefix makes
  // the third row an ordinary class. That row is declared with 632 bytes, the size of the panel
  // class, to get past the size check that stops the 700-byte row.
  const Case cases[] = {
      {"NSWindow", std::nullopt, "", false},
      // Key-value observing swapped the class under the shell's window.
      {"NSKVONotifying_NSWindow", std::nullopt, "", true},
      // The name alone is not enough: shorter than the prefix, or only containing it.
      {"XNSKVONotifying_NSWindow", 632, "", false},
      // Swapping in a class of another size would corrupt the object.
      {"TarnwickOddWindow", 700,
       "refusing to reclass: instance size mismatch (TarnwickOddWindow = 700 bytes, "
       "TarnwickSpikeHudPanel = 632 bytes)",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.live_class);
    Harness harness;
    ws::AppKitPanels& panels = harness.app->desktop().panels();
    // The class has to be declared before a window of it is created below. The first two rows name
    // classes the model already has.
    if (c.declared_size) panels.declare_class(c.live_class, "NSWindow", *c.declared_size);
    ws::PanelConfig native;
    native.class_name = c.live_class;
    // Non-activating, with an unnamed bit and one above 0xFFFF, and a full-size content view.
    native.style_mask = 0x1848F;
    // Creating the native window beforehand under the harness's label makes it the one the build
    // configures. That is how a row chooses the class and the mask the build finds.
    native.content_label = std::string(kHarnessLabel);
    const std::int64_t number = panels.create(native);

    // Candidate B is used because it reclasses the window; C would pass by the size check and the
    // hazard.
    const auto built = harness.build(Candidate::B);
    if (!c.error.empty()) {
      ASSERT_FALSE(built.result);
      EXPECT_EQ(built.result.error(), c.error);
      // A refusal must come before anything is swapped: the window keeps its class and the shown
      // flag stays off. There is then no class to restore, so the row ends without a dismissal.
      EXPECT_EQ(panels.panel(number)->config.class_name, c.live_class);
      EXPECT_FALSE(harness_shown());
      continue;
    }
    ASSERT_TRUE(built.result) << built.result.error();
    const std::string kvo_line =
        "[HUD-A11Y] ERROR reclass hazard: the live class is the KVO "
        "subclass " +
        c.live_class + ".";
    // A key-value observing class is reported but does not stop the reclass, so this row goes on
    // to the same checks as the ordinary classes.
    if (c.kvo_hazard) {
      EXPECT_THAT(built.err, HasSubstr(kvo_line));
    } else {
      EXPECT_THAT(built.err, Not(HasSubstr("KVO subclass")));
    }
    EXPECT_THAT(built.out,
                HasSubstr("[HUD-A11Y] reclassed " + c.live_class + " -> TarnwickSpikeHudPanel\n"));
    // B makes it activating and clears the unnamed bits; the full-size content view stays.
    EXPECT_EQ(panels.panel(number)->config.style_mask, 0x800Fu);
    EXPECT_THAT(built.out,
                HasSubstr("[HUD-A11Y] style mask set to 0x800f (NonactivatingPanel=false)\n"));

    const auto dismissed = harness.dismiss_from_page();
    // What comes back is the class found at build time, with the observing subclass restored by
    // its full name and not as plain NSWindow. Both lines are in one string because the order
    // matters: the class has to be back before the close, when observers are deregistered.
    EXPECT_THAT(dismissed.out,
                HasSubstr("[HUD-A11Y] restored window class before close: " + c.live_class +
                          " (KVO deregistration hazard "
                          "mitigation)\n[HUD-A11Y] harness window closed\n"));
    EXPECT_FALSE(harness.app->has_window(kHarnessLabel));
    // The native window has to go as well as the shell's record of it.
    EXPECT_FALSE(panels.panel(number).has_value());
  }
}

TEST(SpikeHudBuildTest, TheFrontmostApplicationMustBeAnother) {
  {
    // Lives in a block of its own so that it is destroyed before the second harness is made; the
    // two share the process-wide flags.
    Harness harness;
    // The test process itself is added as the frontmost application, ahead of the terminal. It has
    // no name, which also covers the "<unnamed>" text.
    harness.app->desktop().applications().add(platform::RunningApplication{
        static_cast<std::int32_t>(::getpid()), platform::ActivationPolicy::Accessory, std::nullopt,
        std::nullopt, false, true});
    const auto built = harness.build(Candidate::A);
    ASSERT_TRUE(built.result);
    // The application is remembered although the trial is void: the error line marks the
    // observation as worthless but does not stop the build.
    EXPECT_THAT(built.out, HasSubstr(fmt::format(
                               "[HUD-A11Y] remembered previous frontmost app: <unnamed> (pid {})\n",
                               ::getpid())));
    EXPECT_THAT(built.err,
                HasSubstr("[HUD-A11Y] ERROR the frontmost app at show time is Tarnwick itself — "
                          "the trial precondition (another app in front) was NOT met, so the Esc "
                          "restore observation is void\n"));
  }
  Harness harness;
  // The terminal is the one application the fixture added, so removing it leaves none in front.
  harness.app->desktop().applications().remove(kTerminalPid);
  const auto built = harness.build(Candidate::C);
  ASSERT_TRUE(built.result);
  EXPECT_THAT(built.out, Not(HasSubstr("remembered previous frontmost app")));
  EXPECT_THAT(built.err, HasSubstr("[HUD-A11Y] ERROR no frontmost application reported — Esc "
                                   "will have nothing to restore\n"));
  // Escape with C: nothing to restore, neither a class nor an application.
  const auto dismissed = harness.dismiss_from_page();
  // Compared as a whole: C did not change the class, so a line about restoring one would be wrong
  // here. The window is closed even though there is no application to go back to.
  EXPECT_EQ(dismissed.out, "[HUD-A11Y] harness window closed\n");
  EXPECT_EQ(dismissed.err,
            "[HUD-A11Y] ERROR no previous frontmost app was recorded — nothing to restore\n");
  EXPECT_FALSE(harness.app->has_window(kHarnessLabel));
}

// The remembered application comes forward again, found by its id or, when that look-up
// misses it, in the list of running applications.
TEST(SpikeHudDismissTest, ReactivatesTheApplicationThatWasInFront) {
  struct Case {
    // Makes the look-up by process id miss the application while the list of running applications
    // still has it; `gone` takes it out of both.
    bool miss_lookup;
    bool gone;
    std::string line;
  };
  const Case cases[] = {
      {false, false,
       "[HUD-A11Y] resolved previous app (pid 4242) via runningApplicationWithProcessIdentifier\n"
       "[HUD-A11Y] restore previous app (pid 4242): activateWithOptions returned true\n"},
      {true, false,
       "[HUD-A11Y] resolved previous app (pid 4242) via NSWorkspace.runningApplications fallback "
       "(runningApplicationWithProcessIdentifier returned nil)\n"
       "[HUD-A11Y] restore previous app (pid 4242): activateWithOptions returned true\n"},
      {false, true,
       "[HUD-A11Y] ERROR previous frontmost app (pid 4242) could not be resolved — cannot "
       "restore focus\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Harness harness;
    // Candidate C keeps the class handling out of this test. The terminal is remembered during
    // this build, so the changes to the applications have to come after it.
    ASSERT_TRUE(harness.build(Candidate::C).result);
    // The harness took the front; the terminal is somewhere behind it.
    harness.app->desktop().applications().add(platform::RunningApplication{
        7, platform::ActivationPolicy::Regular, "Editor", std::nullopt, false, true});
    if (c.miss_lookup) harness.app->desktop().applications().miss_lookup(kTerminalPid);
    if (c.gone) harness.app->desktop().applications().remove(kTerminalPid);

    const auto dismissed = harness.dismiss_from_page();
    // The streams are joined because the row for the vanished application writes its line to
    // standard error and the others write to standard output.
    EXPECT_THAT(dismissed.out + dismissed.err, HasSubstr(c.line));
    // Exactly one activation: finding the application through the list must not add a second one.
    EXPECT_EQ(harness.app->desktop().applications().activations(kTerminalPid), c.gone ? 0 : 1);
    const auto front = harness.app->desktop().applications().frontmost();
    ASSERT_TRUE(front);
    // With the terminal gone, the editor stays in front; the dismissal does not pick another
    // application in its place.
    EXPECT_EQ(front->pid, c.gone ? 7 : kTerminalPid);
  }
}

// A harness whose window, or whose native window, is already gone: the dismissal says
// what it skipped and still answers null.
TEST(SpikeHudDismissTest, SaysWhatIsMissing) {
  {
    Harness harness;
    // Candidate A, because its reclass leaves a class to restore; C would never get to the step
    // that is skipped here.
    ASSERT_TRUE(harness.build(Candidate::A).result);
    const auto native = harness.app->desktop().panels().window_hosting(kHarnessLabel);
    ASSERT_TRUE(native);
    // Closes the native window behind the shell's back. The shell still knows the harness window,
    // so the class cannot be restored but the close must go through.
    harness.app->desktop().panels().close(*native);
    const auto dismissed = harness.dismiss_from_page();
    EXPECT_THAT(dismissed.err, HasSubstr("[HUD-A11Y] ERROR class restore skipped: the harness "
                                         "window was not found\n"));
    EXPECT_THAT(dismissed.out, HasSubstr("[HUD-A11Y] harness window closed\n"));
    EXPECT_FALSE(harness.app->has_window(kHarnessLabel));
  }
  Harness harness;
  ASSERT_TRUE(harness.build(Candidate::C).result);
  // The other way round from the block above: here the shell's own window is gone, so there is
  // nothing left to close.
  ASSERT_TRUE(harness.app->destroy_window(kHarnessLabel));
  // The page of the window just closed still reaches the command.
  const auto dismissed = harness.dismiss_from_page();
  EXPECT_EQ(dismissed.err,
            "[HUD-A11Y] ERROR dismiss called but the harness window was not found\n");
  // Giving the focus back does not depend on the close: the terminal comes forward although the
  // window was not found.
  EXPECT_THAT(dismissed.out, HasSubstr("[HUD-A11Y] restore previous app (pid 4242): "
                                       "activateWithOptions returned true\n"));
}

// Both commands are refused with plain text while the harness is off, from any window,
// and from any window but the harness's own while it is on.
TEST(SpikeHudCommandsTest, RefusedOutsideTheRunningHarness) {
  struct Case {
    bool active;
    std::string window;
    std::string refusal;  // {command} stands for the command's name
  };
  // The second row is wrong on both counts, harness off and foreign window, and expects the "not
  // active" text, so that condition is tested before the caller's label.
  const Case cases[] = {
      {false, "spike-hud-a11y",
       "{command} is unavailable: the story 0.5 spike is not active "
       "(TARNWICK_SPIKE_HUD_CANDIDATE unset)"},
      {false, "hud",
       "{command} is unavailable: the story 0.5 spike is not active "
       "(TARNWICK_SPIKE_HUD_CANDIDATE unset)"},
      {true, "hud",
       "{command} is unavailable to window \"hud\": only the spike-hud-a11y window may call it"},
      {true, "main",
       "{command} is unavailable to window \"main\": only the spike-hud-a11y window may call it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.window);
    Harness harness;
    if (c.active) {
      ASSERT_TRUE(harness.build(Candidate::C).result);
    } else {
      // With the harness off, the window is built directly through the shell, since build() would
      // set the active flag. It has to exist for the check at the end of the loop that nothing was
      // closed.
      ws::WindowConfig config;
      config.label = std::string(kHarnessLabel);
      ASSERT_TRUE(harness.app->build_window(config));
    }
    for (const std::string command : {"spike_hud_a11y_log", "spike_hud_a11y_dismiss"}) {
      support::Json args = support::Json::object();
      // The log command gets a proper line, so that a reply about a missing argument cannot be
      // taken for the refusal.
      if (command == "spike_hud_a11y_log") args["line"] = "[HUD-A11Y] #1 t+5ms window focus";
      std::string refusal = c.refusal;
      // 9 is the length of "{command}", braces included.
      refusal.replace(refusal.find("{command}"), 9, command);
      ::testing::internal::CaptureStdout();
      const ws::InvokeResult reply = harness.call(c.window, command, args);
      // Had the dismissal been let through, its work would be waiting on the main thread. Draining
      // it here brings that work out before the output and the window are checked.
      harness.app->drain_main_thread();
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
      EXPECT_EQ(reply, ws::InvokeResult::rejected(refusal));
    }
    // Nothing was closed.
    EXPECT_TRUE(harness.app->has_window(kHarnessLabel));
  }
}

// Active but never shown (the construction failed): the log answers false; once a
// window was shown it answers true.
TEST(SpikeHudCommandsTest, LogWritesThePageLineAndAnswersWhetherTheWindowWasShown) {
  // The odd native window, 700 bytes against the panel's 632, makes the build fail after the
  // candidate was accepted. That is how the test gets a harness that is active but was never
  // shown.
  Harness harness;
  ws::AppKitPanels& panels = harness.app->desktop().panels();
  panels.declare_class("TarnwickOddWindow", "NSWindow", 700);
  ws::PanelConfig native;
  native.class_name = "TarnwickOddWindow";
  native.content_label = std::string(kHarnessLabel);
  panels.create(native);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(harness.app->on_main_thread([&] {
    setup(*harness.app, SpikeEnvironment{"a", "0", {}, {}});
  }));
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  std::string err;
  // Reading a capture ends it, so each round takes what has been written and opens a new one. The
  // pieces are collected in `err`, where the message is found even if it arrived over two rounds.
  while (err.find("harness window setup failed") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
    harness.app->drain_main_thread();
    err += ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
  }
  // Ends the capture that is still open, whether the loop ran or not.
  err += ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("[HUD-A11Y] ERROR harness window setup failed: refusing to "
                             "reclass: instance size mismatch (TarnwickOddWindow = 700 bytes, "
                             "TarnwickSpikeHudPanel = 632 bytes)\n"));
  ASSERT_TRUE(harness_active());
  ASSERT_FALSE(harness_shown());

  ::testing::internal::CaptureStdout();
  const ws::InvokeResult early =
      harness.call(std::string(kHarnessLabel), "spike_hud_a11y_log",
                   support::Json{{"line", "[HUD-A11Y-KEY] #2 t+40ms key=ArrowDown"}});
  // The page's line is written as it came, without a second "[HUD-A11Y] " in front: the page
  // supplies its own prefix, here "[HUD-A11Y-KEY]".
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[HUD-A11Y-KEY] #2 t+40ms key=ArrowDown\n");
  // The line is written either way; false tells the page that the window has not been shown.
  EXPECT_EQ(early, ws::InvokeResult::resolved(false));
  // A call without its line is the shell's argument error, and nothing is written.
  ::testing::internal::CaptureStdout();
  const ws::InvokeResult bare =
      harness.call(std::string(kHarnessLabel), "spike_hud_a11y_log", support::Json::object());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(bare.ok);
  EXPECT_THAT(bare.value.dump(), HasSubstr("line"));

  // The failed build left its window behind, so the label has to be freed before the harness is
  // built again. The second build uses C, which does not reclass and so does not meet the size
  // check.
  ASSERT_TRUE(harness.app->destroy_window(kHarnessLabel));
  ASSERT_TRUE(harness.build(Candidate::C).result);
  ::testing::internal::CaptureStdout();
  const ws::InvokeResult late = harness.call(std::string(kHarnessLabel), "spike_hud_a11y_log",
                                             support::Json{{"line", "late"}});
  ::testing::internal::GetCapturedStdout();
  // The same command on the same application now answers true: the reply follows the shown flag,
  // which the second build set.
  EXPECT_EQ(late, ws::InvokeResult::resolved(true));
}

}  // namespace
}  // namespace tarnwick::windows::spike_hud_a11y
