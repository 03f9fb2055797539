/*
 * Checks the one-time reply between threads: an answer arrives, a dropped sender reads as no
 * answer, a timeout is told apart from both, and sending to a destroyed receiver returns false.
 */
#include "support/concurrency/one_shot.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;

TEST(OneShot, DeliversTheAnswerAcrossThreads) {
  auto [reply, answer] = OneShot<int>::make();
  std::jthread replier([reply = std::move(reply)]() mutable { EXPECT_TRUE(reply.send(7)); });
  EXPECT_EQ(answer.wait(), 7);
}

TEST(OneShot, ADroppedReplierMeansNoAnswer) {
  auto [reply, answer] = OneShot<int>::make();
  std::jthread replier([reply = std::move(reply)]() mutable {
    // The pause makes it likely that wait() is already blocked, so the drop has to wake it.
    std::this_thread::sleep_for(10ms);
    // The request is dropped unanswered when the thread's copy goes away.
  });
  EXPECT_EQ(answer.wait(), std::nullopt);
}

TEST(OneShot, WaitUntilTellsTimeoutFromNoAnswer) {
  auto [reply, answer] = OneShot<int>::make();
  auto outcome = answer.wait_until(std::chrono::steady_clock::now() + 10ms);
  EXPECT_EQ(outcome.status, OneShot<int>::Status::TimedOut);
  { auto dropped = std::move(reply); }
  // A timeout leaves the slot as it was, so the same receiver can wait again; the drop already set
  // sender_done, so this returns without using its 1s.
  outcome = answer.wait_until(std::chrono::steady_clock::now() + 1s);
  EXPECT_EQ(outcome.status, OneShot<int>::Status::NoAnswer);

  auto [reply2, answer2] = OneShot<int>::make();
  reply2.send(3);
  outcome = answer2.wait_until(std::chrono::steady_clock::now() + 1s);
  EXPECT_EQ(outcome.status, OneShot<int>::Status::Answered);
  EXPECT_EQ(outcome.value, 3);
}

TEST(OneShot, SendingToAGoneWaiterReportsFalse) {
  auto [reply, answer] = OneShot<int>::make();
  { auto gone = std::move(answer); }
  EXPECT_FALSE(reply.send(1));
}

}  // namespace
}  // namespace tarnwick::support
