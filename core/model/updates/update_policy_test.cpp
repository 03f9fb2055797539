/*
 * Walks the update policy through its whole cycle with made-up instants, so no test waits or
 * depends on the real clock. Most scenarios begin with offering(), which leaves an offer of
 * generation 2 standing and the next check due at kT0 plus 24 hours; the numbers expected later
 * follow from that. Other tests set the fields directly to reach states or generations that the
 * methods would take many calls to produce.
 */
#include "core/model/updates/update_policy.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/text.hpp"

namespace tarnwick::core::updater {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

const support::WallInstant kT0 = support::WallInstant(seconds(1'780'000'000));

Work check(std::uint64_t generation) { return Work{Work::Kind::Check, generation}; }
Work install(std::uint64_t generation) { return Work{Work::Kind::Install, generation}; }

// A policy with checks on whose first check (generation 2) found version 1.4.0.
Policy offering() {
  Policy policy;
  // The first configure moves the generation from 0 to 1 and the first check moves it to 2, which
  // is why 2 is the offer id throughout these tests.
  policy.configure(true);
  EXPECT_EQ(policy.poll(kT0), check(2));
  EXPECT_EQ(policy.report(2, Available{"1.4.0"}), std::nullopt);
  EXPECT_EQ(policy.state, PolicyState(Offer{"1.4.0"}));
  return policy;
}

TEST(UpdatePolicy, ChecksOncePerDayWhileEnabled) {
  Policy policy;
  policy.configure(true);
  EXPECT_EQ(policy.generation, 1u);
  EXPECT_EQ(policy.poll(kT0), check(2));
  EXPECT_EQ(policy.next_check, kT0 + hours(24));
  EXPECT_EQ(policy.state, PolicyState(Checking{}));

  // A check in flight is never doubled, even when the next one falls due.
  EXPECT_EQ(policy.poll(kT0 + hours(25)), std::nullopt);
  EXPECT_EQ(policy.report(2, UpToDate{}), std::nullopt);
  EXPECT_EQ(policy.state, PolicyState(Idle{}));

  // This instant lies before the previous poll at 25 hours, so the clock counts as having gone
  // back. The due time still stays at 24 hours, because that is earlier than this poll plus a day.
  EXPECT_EQ(policy.poll(kT0 + hours(24) - seconds(1)), std::nullopt);
  EXPECT_EQ(policy.poll(kT0 + hours(24)), check(3));
  EXPECT_EQ(policy.next_check, kT0 + hours(48));

  // An offer does not stop the next due check, which drops it.
  EXPECT_EQ(policy.report(3, Available{"2.0.0"}), std::nullopt);
  EXPECT_EQ(policy.poll(kT0 + hours(48)), check(4));
  EXPECT_EQ(policy.state, PolicyState(Checking{}));
}

TEST(UpdatePolicy, DisabledPollsNeverCheck) {
  Policy policy;
  // The first pass changes the setting from unset to false and starts generation 1; the other two
  // pass the same value and change nothing. Polls are recorded even while checks are off, so
  // last_poll ends at 48 * 2 = 96 hours.
  for (int i = 0; i < 3; ++i) {
    policy.configure(false);
    EXPECT_EQ(policy.poll(kT0 + hours(48 * i)), std::nullopt);
  }
  EXPECT_EQ(policy.generation, 1u);
  EXPECT_EQ(policy.last_poll, kT0 + hours(96));

  // An unset setting counts as off: poll() requires it to be true before it starts a check.
  Policy unconfigured;
  EXPECT_EQ(unconfigured.poll(kT0), std::nullopt);
  EXPECT_EQ(unconfigured.generation, 0u);
}

TEST(UpdatePolicy, AClockGoingBackPullsTheNextCheckIn) {
  struct Case {
    const char* what;
    support::WallInstant second_poll;
    support::WallInstant next_check;
  };
  // The first poll sets the next check to kT0 + 24h, and a poll further back limits it to that
  // poll plus a day. Two days back gives -48 + 24 = -24 hours, and one hour back gives -1 + 24 =
  // 23. An equal or later instant leaves 24 in place.
  const Case cases[] = {
      {"two days back", kT0 - hours(48), kT0 - hours(24)},
      {"one hour back: the earlier check stays", kT0 - hours(1), kT0 + hours(23)},
      {"same instant", kT0, kT0 + hours(24)},
      {"later", kT0 + hours(2), kT0 + hours(24)},
  };
  for (const Case& c : cases) {
    Policy policy;
    policy.configure(true);
    ASSERT_EQ(policy.poll(kT0), check(2));
    ASSERT_EQ(policy.report(2, UpToDate{}), std::nullopt);
    EXPECT_EQ(policy.poll(c.second_poll), std::nullopt) << c.what;
    EXPECT_EQ(policy.next_check, c.next_check) << c.what;
    EXPECT_EQ(policy.last_poll, c.second_poll) << c.what;
  }

  // After the jump back the next check comes a day after the new now, not two.
  Policy policy;
  policy.configure(true);
  ASSERT_EQ(policy.poll(kT0), check(2));
  ASSERT_EQ(policy.report(2, UpToDate{}), std::nullopt);
  EXPECT_EQ(policy.poll(kT0 - hours(48)), std::nullopt);
  EXPECT_EQ(policy.poll(kT0 - hours(24)), check(3));

  // A check due at once stays due at once.
  Policy due;
  // Switching the setting on clears next_check, so the backward jump finds nothing to pull in and
  // must not invent a due time. The two configure calls use generations 1 and 2, which makes the
  // check number 3.
  due.configure(false);
  EXPECT_EQ(due.poll(kT0), std::nullopt);
  due.configure(true);
  EXPECT_EQ(due.poll(kT0 - hours(48)), check(3));
}

TEST(UpdatePolicy, ReportsCountOnlyForTheCurrentGeneration) {
  struct Case {
    const char* what;
    PolicyState before;
    std::uint64_t generation;
    Report report;
    PolicyState after;
  };
  // The current generation is 3 in each row. The comparison is for equality, so 4 is as stale as
  // 2. A success report acts only on Checking, while a failure also clears an offer or a running
  // install; nothing moves Committed.
  const Case cases[] = {
      {"offer found", Checking{}, 3, Available{"1.4.0"}, Offer{"1.4.0"}},
      {"stale offer", Checking{}, 2, Available{"1.4.0"}, Checking{}},
      {"offer while idle", Idle{}, 3, Available{"1.4.0"}, Idle{}},
      {"up to date", Checking{}, 3, UpToDate{}, Idle{}},
      {"up to date while an offer stands", Offer{"1.4.0"}, 3, UpToDate{}, Offer{"1.4.0"}},
      {"failure drops the offer", Offer{"1.4.0"}, 3, Failed{"x"}, Idle{}},
      {"failure while installing", Installing{}, 3, Failed{"x"}, Idle{}},
      {"stale failure", Checking{}, 4, Failed{"x"}, Checking{}},
      {"failure after commit", Committed{}, 3, Failed{"x"}, Committed{}},
      {"offer after commit", Committed{}, 3, Available{"1.4.0"}, Committed{}},
  };
  for (const Case& c : cases) {
    Policy policy;
    policy.enabled = true;
    policy.generation = 3;
    policy.state = c.before;
    std::optional<std::string> problem = policy.report(c.generation, c.report);
    EXPECT_EQ(policy.state, c.after) << c.what;
    // A problem is returned only for a failure that was applied, so the stale failure and the one
    // after commit give none.
    bool recorded = std::holds_alternative<Failed>(c.report) && c.generation == 3 &&
                    !std::holds_alternative<Committed>(c.before);
    EXPECT_EQ(problem, recorded ? std::optional<std::string>("x") : std::nullopt) << c.what;
    EXPECT_EQ(policy.generation, 3u) << c.what;
  }
}

TEST(UpdatePolicy, AFailureTextIsCutToItsFirst512Characters) {
  struct Case {
    const char* what;
    std::string text;
    std::string recorded;
  };
  const std::string e_acute = "\xC3\xA9";
  const std::string crab = "\xF0\x9F\xA6\x80";
  auto repeat = [](const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // The limit counts characters, not bytes: 600 two-byte characters are cut to 512, which is 1024
  // bytes. In the last row 510 letters leave room for two of the five four-byte characters, where
  // a cut at 512 bytes would split the first of them.
  const Case cases[] = {
      {"600 ASCII", std::string(600, 'a'), std::string(512, 'a')},
      {"exactly 512", std::string(512, 'b'), std::string(512, 'b')},
      {"short", "Updater asset digest mismatch.", "Updater asset digest mismatch."},
      {"two-byte characters", repeat(e_acute, 600), repeat(e_acute, 512)},
      {"four-byte characters after ASCII", std::string(510, 'c') + repeat(crab, 5),
       std::string(510, 'c') + repeat(crab, 2)},
  };
  for (const Case& c : cases) {
    Policy policy = offering();
    std::optional<std::string> problem = policy.report(2, Failed{c.text});
    ASSERT_TRUE(problem) << c.what;
    EXPECT_EQ(*problem, c.recorded) << c.what;
    EXPECT_TRUE(support::is_valid_utf8(*problem)) << c.what;
  }
}

TEST(UpdatePolicy, AnAcceptedOfferIsInstalledAndCommitted) {
  Policy policy = offering();
  EXPECT_FALSE(policy.action(1, true)) << "stale offer id";
  EXPECT_EQ(policy.state, PolicyState(Offer{"1.4.0"}));
  EXPECT_FALSE(policy.commit(2)) << "nothing is installing";

  EXPECT_TRUE(policy.action(2, true));
  EXPECT_EQ(policy.state, PolicyState(InstallRequested{}));
  EXPECT_FALSE(policy.action(2, true)) << "no offer stands any more";
  EXPECT_FALSE(policy.commit(2)) << "not handed out yet";

  // The install goes out even though a check is due.
  EXPECT_EQ(policy.poll(kT0 + hours(30)), install(2));
  EXPECT_EQ(policy.state, PolicyState(Installing{}));
  // The check has been due since 24 hours, but a running install holds it back.
  EXPECT_EQ(policy.poll(kT0 + hours(31)), std::nullopt);
  EXPECT_FALSE(policy.commit(1));
  EXPECT_TRUE(policy.commit(2));
  EXPECT_EQ(policy.state, PolicyState(Committed{}));
  EXPECT_EQ(policy.poll(kT0 + hours(32)), std::nullopt);

  EXPECT_FALSE(policy.release(1));
  EXPECT_EQ(policy.state, PolicyState(Committed{}));
  // A release of the current generation leaves even Committed. Neither the install nor the release
  // touches the generation or next_check, so both still hold what the first check set.
  EXPECT_TRUE(policy.release(2));
  EXPECT_EQ(policy.state, PolicyState(Idle{}));
  EXPECT_EQ(policy.generation, 2u);
  EXPECT_EQ(policy.next_check, kT0 + hours(24));
}

TEST(UpdatePolicy, LaterAndDismissDropTheOfferOnly) {
  Policy later = offering();
  EXPECT_TRUE(later.action(2, false));
  EXPECT_EQ(later.state, PolicyState(Idle{}));
  EXPECT_EQ(later.generation, 2u);
  EXPECT_EQ(later.next_check, kT0 + hours(24));
  // Turning the offer down doesn't ask for a new check; the next one waits for the day to pass.
  EXPECT_EQ(later.poll(kT0 + hours(1)), std::nullopt);

  Policy dismissed = offering();
  EXPECT_TRUE(dismissed.dismiss_offer());
  EXPECT_EQ(dismissed.state, PolicyState(Idle{}));
  EXPECT_EQ(dismissed.generation, 2u);
  EXPECT_FALSE(dismissed.dismiss_offer());
}

TEST(UpdatePolicy, AnInstallNeedsTheSettingOn) {
  Policy policy = offering();
  // The field is set directly because configure(false) would also drop the offer and start a new
  // generation, and the refusals would then no longer show that the setting itself is tested.
  policy.enabled = false;  // as seen only between a settings change and its configure
  EXPECT_FALSE(policy.action(2, true));
  EXPECT_FALSE(policy.dismiss_offer());

  Policy installing = offering();
  ASSERT_TRUE(installing.action(2, true));
  ASSERT_EQ(installing.poll(kT0 + hours(1)), install(2));
  installing.enabled = false;
  EXPECT_FALSE(installing.commit(2));
}

TEST(UpdatePolicy, SwitchingTheSettingStartsANewGeneration) {
  Policy policy = offering();
  policy.configure(true);
  EXPECT_EQ(policy.generation, 2u) << "an unchanged value does nothing";
  EXPECT_EQ(policy.state, PolicyState(Offer{"1.4.0"}));

  policy.configure(false);
  EXPECT_EQ(policy.generation, 3u);
  EXPECT_EQ(policy.state, PolicyState(Idle{}));
  EXPECT_EQ(policy.next_check, std::nullopt);
  EXPECT_FALSE(policy.action(2, true));
  EXPECT_EQ(policy.report(2, Failed{"late"}), std::nullopt) << "stale generation";

  policy.configure(true);
  // Switching off took generation 3 and switching on took 4, so this check is number 5.
  EXPECT_EQ(policy.poll(kT0 + seconds(1)), check(5)) << "due at once";

  // While committed the value is stored and nothing else moves.
  Policy committed = offering();
  ASSERT_TRUE(committed.action(2, true));
  // The install is handed out at the same instant as the first check, since it doesn't wait for a
  // due time.
  ASSERT_EQ(committed.poll(kT0), install(2));
  ASSERT_TRUE(committed.commit(2));
  committed.configure(false);
  EXPECT_EQ(committed.enabled, false);
  EXPECT_EQ(committed.generation, 2u);
  EXPECT_EQ(committed.state, PolicyState(Committed{}));
  EXPECT_EQ(committed.next_check, kT0 + hours(24));
}

TEST(UpdatePolicyDeathTest, TheGenerationNeverWraps) {
  // EXPECT_DEATH runs its statement in a child process, so the fatal exit doesn't end the test
  // run. Stopping is required here because a wrapped number could match an old report again.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  Policy configured;
  configured.generation = kMax;
  EXPECT_DEATH(configured.configure(true), "tarnwick: updater generation overflow");

  Policy polled;
  // Set directly, since configure would itself step the generation and die before poll is reached.
  polled.enabled = true;
  polled.generation = kMax;
  EXPECT_DEATH(polled.poll(kT0), "tarnwick: updater generation overflow");
}

}  // namespace
}  // namespace tarnwick::core::updater
