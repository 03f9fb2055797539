#include "support/concurrency/bounded_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;

TEST(BoundedQueue, TrySendAnswersSentFullOrClosed) {
  BoundedQueue<int> queue(2);
  EXPECT_EQ(queue.try_send(1), TrySend::Sent);
  EXPECT_EQ(queue.try_send(2), TrySend::Sent);
  EXPECT_EQ(queue.try_send(3), TrySend::Full);
  EXPECT_EQ(queue.receive(), 1);
  EXPECT_EQ(queue.try_send(4), TrySend::Sent);
  queue.close();
  EXPECT_EQ(queue.try_send(5), TrySend::Closed);
  // What was queued before the close is still delivered, then the queue reports its end.
  EXPECT_EQ(queue.receive(), 2);
  EXPECT_EQ(queue.receive(), 4);
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(BoundedQueue, ABlockedSendWakesWhenRoomAppears) {
  BoundedQueue<int> queue(1);
  ASSERT_TRUE(queue.send(1));
  std::atomic<bool> sent{false};
  std::jthread sender([&] {
    EXPECT_TRUE(queue.send(2));
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);  // still waiting for room
  EXPECT_EQ(queue.receive(), 1);
  sender.join();
  EXPECT_TRUE(sent);
  EXPECT_EQ(queue.receive(), 2);
}

TEST(BoundedQueue, ATimedSendWaitsForRoomOnlyUntilItsDeadline) {
  BoundedQueue<int> queue(1);
  ASSERT_TRUE(queue.send(1));
  // Full until the deadline: the message is dropped, the queue keeps what it had.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(queue.send_until(2, start + 30ms), TimedSend::TimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  // Room that appears before the deadline is taken.
  std::jthread receiver([&] {
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(queue.receive(), 1);
  });
  EXPECT_EQ(queue.send_until(3, std::chrono::steady_clock::now() + 10s), TimedSend::Sent);
  receiver.join();
  EXPECT_EQ(queue.receive(), 3);
  // A closed queue answers Closed at once, even with room and time left.
  queue.close();
  EXPECT_EQ(queue.send_until(4, std::chrono::steady_clock::now() + 10s), TimedSend::Closed);
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(BoundedQueue, ABlockedSendAnswersFalseOnClose) {
  BoundedQueue<int> queue(1);
  ASSERT_TRUE(queue.send(1));
  std::jthread sender([&] { EXPECT_FALSE(queue.send(2)); });
  std::this_thread::sleep_for(20ms);
  queue.close();
  sender.join();
  EXPECT_EQ(queue.receive(), 1);
  EXPECT_EQ(queue.receive(), std::nullopt);
}

TEST(BoundedQueue, CloseWakesAWaitingReceiver) {
  BoundedQueue<int> queue(4);
  std::jthread receiver([&] { EXPECT_EQ(queue.receive(), std::nullopt); });
  std::this_thread::sleep_for(20ms);
  queue.close();
}

TEST(BoundedQueue, ManySendersLoseNothing) {
  BoundedQueue<int> queue(3);
  constexpr int kSenders = 4, kEach = 500;
  std::vector<std::jthread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(queue.send(s * kEach + i));
    });
  }
  std::vector<int> seen(kSenders * kEach, 0);
  std::vector<int> last(kSenders, -1);
  for (int n = 0; n < kSenders * kEach; ++n) {
    int v = *queue.receive();
    ++seen[v];
    EXPECT_GT(v % kEach, last[v / kEach]);  // each sender's messages arrive in order
    last[v / kEach] = v % kEach;
  }
  for (int count : seen) EXPECT_EQ(count, 1);
  EXPECT_EQ(queue.try_receive(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::support
