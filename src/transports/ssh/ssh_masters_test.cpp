/*
 * Exercises the registry with real threads and short sleeps in place of ssh. Guards are moved into
 * threads that act as runs, so the count falls when a finished thread destroys its closure, while
 * a logging exit runner gathers what teardown asks for. The time bounds tell a wait ended by the
 * last release from one that ran its full second.
 */
#include "src/transports/ssh/ssh_masters.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "src/transports/ssh/fake_ssh_runner.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;
using ::testing::Pair;

// Keeps the master exit calls.
struct ExitLog {
  std::mutex mutex;
  std::vector<std::vector<std::string>> calls;

  MasterExitRunner runner() {
    return [this](const std::vector<std::string>& args, std::chrono::nanoseconds timeout) {
      EXPECT_EQ(timeout, 2s);
      // Teardown calls this from one thread per master, so the list needs the lock; the tests read
      // it without one after teardown has joined those threads.
      std::lock_guard lock(mutex);
      calls.push_back(args);
      return testing::exited(0);
    };
  }
};

TEST(SshMasters, RecordCountsRunsAndForgetsTheVerifiedIdentity) {
  auto masters = SshMasters::create();
  masters->set_verified("a", "0123456789abcdef");
  {
    auto first = masters->record("a", "/c/cm/1");
    // This run has no control socket: it is counted as in flight but is absent from the masters
    // checked below.
    auto second = masters->record("b", std::nullopt);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(masters->in_flight(), 2u);
    EXPECT_EQ(masters->verified("a"), std::nullopt);
  }
  EXPECT_EQ(masters->in_flight(), 0u);
  EXPECT_THAT(masters->masters(), ElementsAre(Pair("a", "/c/cm/1")));
  // A later path replaces the earlier one.
  (void)masters->record("a", "/c/cm/2");
  EXPECT_THAT(masters->masters(), ElementsAre(Pair("a", "/c/cm/2")));
}

TEST(SshMasters, TeardownCancelsWaitsForRunsAndExitsEveryMasterInAliasOrder) {
  auto masters = SshMasters::create();
  std::vector<std::jthread> runs;
  for (std::string alias : {"c", "a", "b"}) {
    auto guard = masters->record(alias, "/c/cm/" + alias);
    ASSERT_TRUE(guard);
    // A run that ends as soon as the cancel flag rises.
    runs.emplace_back([guard = std::move(*guard), &flag = masters->cancel_flag()] {
      while (!flag.load()) std::this_thread::sleep_for(5ms);
      // The run lingers after the flag rises, so a teardown that did not wait would leave a
      // nonzero count.
      std::this_thread::sleep_for(50ms);
    });
  }
  ExitLog exits;
  auto start = Clock::now();
  masters->teardown(exits.runner());
  EXPECT_LT(Clock::now() - start, 900ms);
  EXPECT_TRUE(masters->cancel_flag().load());
  EXPECT_EQ(masters->in_flight(), 0u);

  // The exits run in parallel and are logged in no fixed order; sorting by the last argument, the
  // alias, makes the comparison stable.
  std::sort(exits.calls.begin(), exits.calls.end(),
            [](const auto& x, const auto& y) { return x.back() < y.back(); });
  EXPECT_THAT(exits.calls,
              ElementsAre(ElementsAre("-o", "ControlPath=/c/cm/a", "-O", "exit", "--", "a"),
                          ElementsAre("-o", "ControlPath=/c/cm/b", "-O", "exit", "--", "b"),
                          ElementsAre("-o", "ControlPath=/c/cm/c", "-O", "exit", "--", "c")));
  EXPECT_TRUE(masters->masters().empty());
  EXPECT_EQ(masters->record("a", "/c/cm/a"), std::nullopt);
}

TEST(SshMasters, TeardownWaitsAtMostOneSecondForARunThatIgnoresCancel) {
  auto masters = SshMasters::create();
  auto guard = masters->record("a", "/c/cm/a");
  ASSERT_TRUE(guard);
  // The guard is held for 1.5 s, past the 1 s limit, so the upper bound holds only if teardown
  // gives up waiting.
  std::jthread stuck([guard = std::move(*guard)] { std::this_thread::sleep_for(1500ms); });
  ExitLog exits;
  auto start = Clock::now();
  masters->teardown(exits.runner());
  auto waited = Clock::now() - start;
  EXPECT_GE(waited, 950ms);
  EXPECT_LT(waited, 1400ms);
  EXPECT_EQ(exits.calls.size(), 1u);
}

}  // namespace
}  // namespace tarnwick::transports::ssh
