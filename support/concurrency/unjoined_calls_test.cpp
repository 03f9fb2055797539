#include "support/concurrency/unjoined_calls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/concurrency/no_new_threads.hpp"

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;
using Kind = CallShortfall::Kind;

std::chrono::steady_clock::time_point in(std::chrono::milliseconds wait) {
  return std::chrono::steady_clock::now() + wait;
}

// A call that stands for a look into a share that stopped answering: it counts its runs
// and returns only once the share answers. Everything it touches is shared, since its
// thread may outlive the test.
struct StuckShare {
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> returns = std::make_shared<std::atomic<int>>(0);

  auto call(int value) {
    return [answered = answered, runs = runs, returns = returns, value] {
      ++*runs;
      answered.wait();
      ++*returns;
      return value;
    };
  }
};

// Waits until no call under `key` is out; false after ten seconds.
bool key_frees(const UnjoinedCalls& calls, const std::string& key) {
  for (int i = 0; i < 1000 && calls.out(key); ++i) std::this_thread::sleep_for(10ms);
  return !calls.out(key);
}

TEST(UnjoinedCalls, AnAnsweredCallGivesItsAnswerAndFreesItsKey) {
  UnjoinedCalls calls("calls-test");
  auto pending = calls.start("file", [] { return std::string("bytes"); });
  EXPECT_EQ(pending.wait_until(in(10s)).value(), "bytes");
  EXPECT_TRUE(key_frees(calls, "file"));
}

// The caller stops waiting at its deadline; from then on asks under that key are
// answered at once and run nothing, while other keys run as usual. Once the stuck call
// returns, the key takes calls again.
TEST(UnjoinedCalls, AStuckCallIsLeftAtTheDeadlineAndLaterAsksRunNothing) {
  UnjoinedCalls calls("calls-test");
  StuckShare share;
  auto first = calls.start("share/a.png", share.call(1));
  const auto late = first.wait_until(in(100ms));
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().kind, Kind::Late);

  for (int ask = 0; ask < 20; ++ask) {
    auto again = calls.start("share/a.png", share.call(2));
    const auto refused = again.wait_until(in(10s));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::StillOut);
  }
  EXPECT_EQ(*share.runs, 1);
  EXPECT_EQ(calls.start("local/b.png", [] { return 3; }).wait_until(in(10s)).value(), 3);

  share.answer.set_value();
  ASSERT_TRUE(key_frees(calls, "share/a.png"));
  EXPECT_EQ(calls.start("share/a.png", share.call(4)).wait_until(in(10s)).value(), 4);
  EXPECT_EQ(*share.runs, 2);
}

// An ask while the key's call is out but not yet past a deadline waits its turn, and
// runs after that call on its thread: never two calls under one key at once.
TEST(UnjoinedCalls, AnAskWhileACallIsOutRunsAfterItOnItsThread) {
  UnjoinedCalls calls("calls-test");
  StuckShare share;
  auto in_flight = std::make_shared<std::atomic<int>>(0);
  auto most = std::make_shared<std::atomic<int>>(0);
  auto measured = [in_flight, most](auto inner) {
    return [in_flight, most, inner]() mutable {
      const int now = ++*in_flight;
      int seen = *most;
      while (now > seen && !most->compare_exchange_weak(seen, now)) {
      }
      auto value = inner();
      --*in_flight;
      return std::make_pair(value, std::this_thread::get_id());
    };
  };
  auto first = calls.start("file", measured(share.call(1)));
  auto second = calls.start("file", measured([] { return 2; }));
  share.answer.set_value();
  const auto one = first.wait_until(in(10s));
  const auto two = second.wait_until(in(10s));
  ASSERT_TRUE(one.has_value());
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(one->first, 1);
  EXPECT_EQ(two->first, 2);
  EXPECT_EQ(one->second, two->second);
  EXPECT_EQ(*most, 1);
}

// A caller that stopped waiting for its turn is not run when the turn comes.
TEST(UnjoinedCalls, AnAskWhoseCallerLeftBeforeItsTurnIsNotRun) {
  UnjoinedCalls calls("calls-test");
  StuckShare share;
  auto queued_runs = std::make_shared<std::atomic<int>>(0);
  auto first = calls.start("file", share.call(1));
  auto second = calls.start("file", [queued_runs] { return ++*queued_runs; });
  EXPECT_EQ(second.wait_until(in(50ms)).error().kind, Kind::Late);
  share.answer.set_value();
  EXPECT_EQ(first.wait_until(in(10s)).value(), 1);
  ASSERT_TRUE(key_frees(calls, "file"));
  EXPECT_EQ(*queued_runs, 0);
}

// Once a call of a group is late, every ask in the group, under any key, is answered at
// once without a thread, while other groups run as usual; once the late call returns,
// the group is asked about again.
TEST(UnjoinedCalls, ALateCallAnswersEveryKeyOfItsGroupAtOnceWithoutAThread) {
  UnjoinedCalls calls("calls-test");
  StuckShare share;
  EXPECT_EQ(calls.start("share/a.png", "share", share.call(1)).wait_until(in(100ms)).error().kind,
            Kind::Late);
  for (int ask = 0; ask < 100; ++ask) {
    auto other = calls.start("share/" + std::to_string(ask) + ".png", "share", share.call(2));
    EXPECT_EQ(other.wait_until(in(10s)).error().kind, Kind::StillOut);
  }
  EXPECT_EQ(calls.threads(), 1u);
  EXPECT_EQ(*share.runs, 1);
  EXPECT_EQ(calls.start("local/b.png", "local", [] { return 3; }).wait_until(in(10s)).value(), 3);

  share.answer.set_value();
  ASSERT_TRUE(key_frees(calls, "share/a.png"));
  EXPECT_EQ(calls.start("share/c.png", "share", [] { return 4; }).wait_until(in(10s)).value(), 4);
}

// A group runs at most its threads at once; the keys asked beyond them wait for one of
// those threads and are answered in turn, all within the callers' deadlines.
TEST(UnjoinedCalls, AGroupRunsAtMostItsThreadsAndTheOtherKeysTakeTurns) {
  UnjoinedCalls calls("calls-test", 2);
  StuckShare share;
  std::vector<UnjoinedCalls::Pending<int>> pending;
  for (int key = 0; key < 5; ++key) {
    pending.push_back(calls.start("share/" + std::to_string(key), "share", share.call(key)));
  }
  for (int i = 0; i < 1000 && *share.runs < 2; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(*share.runs, 2);
  EXPECT_EQ(calls.threads(), 2u);
  share.answer.set_value();
  for (int key = 0; key < 5; ++key) EXPECT_EQ(pending[key].wait_until(in(10s)).value(), key);
  for (int i = 0; i < 1000 && calls.threads() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(calls.threads(), 0u);
}

TEST(UnjoinedCalls, ACallThatThrowsIsInterruptedWithItsReason) {
  UnjoinedCalls calls("calls-test");
  auto pending = calls.start("file", []() -> int { throw std::runtime_error("disk on fire"); });
  const auto answer = pending.wait_until(in(10s));
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().kind, Kind::Interrupted);
  EXPECT_EQ(answer.error().why, "disk on fire");
  EXPECT_TRUE(key_frees(calls, "file"));
}

// Without a thread the caller hears so at once, and the key is not left taken.
TEST(UnjoinedCalls, WithoutAThreadTheCallIsInterruptedAndTheKeyStaysFree) {
  UnjoinedCalls calls("calls-test");
  std::optional<Result<int, CallShortfall>> answer;
  {
    testing::NoNewThreads no_threads;
    answer = calls.start("file", [] { return 1; }).wait_until(in(10s));
  }
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().kind, Kind::Interrupted);
  EXPECT_EQ(answer->error().why, "no thread could be started for it");
  EXPECT_FALSE(calls.out("file"));
  EXPECT_EQ(calls.start("file", [] { return 2; }).wait_until(in(10s)).value(), 2);
}

// The calls' threads hold what they need: the registry that started a stuck call may go
// first.
TEST(UnjoinedCalls, AStuckCallOutlivesItsRegistry) {
  StuckShare share;
  {
    UnjoinedCalls calls("calls-test");
    EXPECT_EQ(calls.start("file", share.call(1)).wait_until(in(20ms)).error().kind, Kind::Late);
  }
  share.answer.set_value();
  for (int i = 0; i < 1000 && *share.returns == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(*share.returns, 1);
}

}  // namespace
}  // namespace tarnwick::support
