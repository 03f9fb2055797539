// Pane captures through a fake runner, and how long a pane's screen stays the same.
#include "src/agents/screen/observe_screen.hpp"

#include <gtest/gtest.h>

namespace tarnwick::agents {
namespace {

using namespace std::chrono_literals;

// What the runner reports: how tmux ended and what it wrote.
struct Ran {
  exec::BoundedOutcome outcome;
  std::string out = "";
  std::string err = "";
};

// Lets a case leave out the output and error text that play no part in it.
Ran ran(exec::BoundedOutcome outcome, std::string out = "", std::string err = "") {
  return Ran{outcome, std::move(out), std::move(err)};
}

// One way a tmux run can end and the outcome the probe must make of it; `name` labels a failure.
struct CaptureCase {
  const char* name;
  Ran run;
  CaptureOutcome want;
};

// Runs the real probe with a lambda as its runner, so no tmux is started. Each case checks both
// what is asked of tmux and how its answer is mapped.
TEST(ScreenProbe, CapturesThePaneAndMapsEveryEnd) {
  const CaptureCase cases[] = {
      {"success, output unchanged",
       ran(exec::Exited{0, true}, "\x1b[1mhi\x1b[0m  \n"),
       {CaptureOutcome::Screen{"\x1b[1mhi\x1b[0m  \n"}}},
      {"success with no output", ran(exec::Exited{0, true}), {CaptureOutcome::Screen{""}}},
      // Only the first line of the error output counts, even a blank one.
      {"exit code",
       ran(exec::Exited{1, false}, "", "  can't find pane: %9 \r\nmore\n"),
       {CaptureOutcome::Exited{"can't find pane: %9", 1}}},
      {"blank first line",
       ran(exec::Exited{1, false}, "", "\nsecond\n"),
       {CaptureOutcome::Exited{"", 1}}},
      {"signal",
       ran(exec::Exited{std::nullopt, false}),
       {CaptureOutcome::Exited{"", std::nullopt}}},
      {"spawn",
       ran(exec::SpawnFailed{std::errc::permission_denied}),
       {CaptureOutcome::SpawnFailed{std::errc::permission_denied}}},
      {"time-out", ran(exec::TimedOut{}), {CaptureOutcome::TimedOut{}}},
      {"wait", ran(exec::WaitFailed{}), {CaptureOutcome::WaitFailed{}}},
  };
  for (const auto& c : cases) {
    // The third initialiser takes the place of the default system runner. The lambda refers to
    // `c`, which outlives the probe in each pass of the loop.
    ScreenProbe probe{
        std::make_shared<const std::string>("/opt/tmux"), 800ms,
        [&](const std::string& program, const std::vector<std::string>& args,
            std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
          EXPECT_EQ(program, "/opt/tmux");
          EXPECT_EQ(input, std::nullopt);
          // The order counts: -f and -S are options of tmux itself and must stand before the
          // command, the rest belong to capture-pane.
          EXPECT_EQ(args, (std::vector<std::string>{"-f", "/dev/null", "-S", "/tmp/s",
                                                    "capture-pane", "-p", "-e", "-J", "-t", "%3"}));
          EXPECT_EQ(timeout, 800ms);
          return exec::Bounded{c.run.out, c.run.err, {}, 1ms, c.run.outcome};
        }};
    EXPECT_EQ(probe.capture("/tmp/s", "%3"), c.want) << c.name;
  }
}

// One capture in a sequence sharing a single tracker, so what a step expects depends on the steps
// before it.
struct ObserveStep {
  const char* what;
  std::string key;
  CaptureOutcome capture;
  std::chrono::milliseconds at;  // since the first step
  // None on a first sight, and also on a failed capture, where it is not compared; `observed`
  // tells the two apart.
  std::optional<std::uint64_t> unchanged_for_ms;
  bool observed = true;
};

TEST(ObserveScreen, CountsHowLongTheNormalFormStaysTheSame) {
  // This screen and the next both normalise to "❯\n <TIME>": colours and trailing blanks go, and
  // either clock becomes the same token.
  const CaptureOutcome waiting{CaptureOutcome::Screen{"❯ \n 12:00 "}};
  const CaptureOutcome waiting_later{CaptureOutcome::Screen{"\x1b[2m❯\x1b[0m\n 12:01"}};
  const CaptureOutcome typing{CaptureOutcome::Screen{"❯ fix it\n"}};
  const CaptureOutcome failed{CaptureOutcome::Exited{"no server running", 1}};
  // For example, the typed text first appears at 2500 ms, so at 2999 ms it has stood for 499 ms.
  const ObserveStep steps[] = {
      {"first sight", "a", waiting, 0ms, std::nullopt},
      // The clock and the colours changed, the normal form did not.
      {"still", "a", waiting_later, 1500ms, 1500},
      {"a failed capture leaves the history alone", "a", failed, 1600ms, std::nullopt, false},
      {"still, counted from the first sight", "a", waiting, 2000ms, 2000},
      {"an earlier instant counts as no time", "a", waiting, -10ms, 0},
      {"changed", "a", typing, 2500ms, 0},
      {"counting again from the change", "a", typing, 2999ms, 499},
      // Empty output is a text like any other.
      {"another pane", "b", CaptureOutcome{CaptureOutcome::Screen{""}}, 3000ms, std::nullopt},
      {"the other pane still", "b", CaptureOutcome{CaptureOutcome::Screen{""}}, 3100ms, 100},
  };
  IdleTracker tracker;
  // One hour past the clock's zero, so the step at -10 ms still has a positive instant.
  const support::MonotonicInstant start{1h};
  for (const auto& step : steps) {
    ScreenSignal signal = observe_screen(tracker, step.key, step.capture, start + step.at);
    const auto* observed = std::get_if<ScreenSignal::Observed>(&signal.value);
    // Stops at the first wrong kind, since the later steps build on this one.
    ASSERT_EQ(observed != nullptr, step.observed) << step.what;
    if (observed) {
      EXPECT_EQ(observed->unchanged_for_ms, step.unchanged_for_ms) << step.what;
    } else {
      // The failed capture must come through whole, message and exit code included.
      EXPECT_EQ(signal, ScreenSignal{ScreenSignal::Unavailable{step.capture}}) << step.what;
    }
  }

  // A pane missing from a pass's keys loses its history before any capture.
  tracker.retain_discovered({"b"});
  EXPECT_FALSE(tracker.entries().contains("a"));
  // The same text as at 2999 ms, yet a first observation again, because the history of "a" is
  // gone.
  ScreenSignal again = observe_screen(tracker, "a", typing, start + 4000ms);
  EXPECT_EQ(std::get<ScreenSignal::Observed>(again.value).unchanged_for_ms, std::nullopt);
  ScreenSignal b =
      observe_screen(tracker, "b", CaptureOutcome{CaptureOutcome::Screen{""}}, start + 4000ms);
  // "b" was retained: first seen at 3000 ms, it has stood for 1000 ms at 4000 ms.
  EXPECT_EQ(std::get<ScreenSignal::Observed>(b.value).unchanged_for_ms, 1000u);
}

TEST(ObserveScreen, CarriesTheNormalFormAndItsFeatures) {
  IdleTracker tracker;
  ScreenSignal signal = observe_screen(
      tracker, "k",
      CaptureOutcome{CaptureOutcome::Screen{"\x1b[32m✻\x1b[0m Thinking… (3s · esc to interrupt)"}},
      support::MonotonicInstant{});
  const auto& observed = std::get<ScreenSignal::Observed>(signal.value);
  EXPECT_EQ(observed.screen.text, "<SPIN> Thinking… (<DUR> · esc to interrupt)");
  // Index 0 is n01; its two hits are the colour sequence before the spinner and the reset after
  // it.
  EXPECT_EQ(observed.screen.rule_hits[0], 2u);
  EXPECT_TRUE(observed.features.has(ScreenFeature::SpinnerGerund));
  EXPECT_TRUE(observed.features.has(ScreenFeature::EscToInterrupt));
  // The tracker holds the normal form rather than the raw bytes, which is why a new clock or
  // colour does not restart the count.
  EXPECT_EQ(tracker.entries().at("k").text, observed.screen.text);
}

}  // namespace
}  // namespace tarnwick::agents
