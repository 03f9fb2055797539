#pragma once
// A reply that is given at most once. The replier's Sender answers with send(); a Sender
// destroyed without answering tells the waiting Receiver "no answer".
//
//   auto [reply, answer] = OneShot<int>::make();
//   queue.send(Request{std::move(reply)});
//   std::optional<int> n = answer.wait();  // none: the replier dropped the request

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace tarnwick::support {

template <typename T>
class OneShot {
  struct Slot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool sender_done = false;  // answered, or dropped unanswered
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        finish(std::nullopt);
        slot_ = std::move(other.slot_);
      }
      return *this;
    }
    ~Sender() { finish(std::nullopt); }

    // Answers the waiter. False when the Receiver is gone (the answer is dropped).
    bool send(T value) { return finish(std::move(value)); }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}

    bool finish(std::optional<T> value) {
      if (!slot_) return false;
      bool delivered;
      {
        std::lock_guard lock(slot_->mutex);
        delivered = !slot_->receiver_gone;
        if (delivered) slot_->value = std::move(value);
        slot_->sender_done = true;
      }
      slot_->changed.notify_all();
      slot_.reset();
      return delivered;
    }

    std::shared_ptr<Slot> slot_;
  };

  enum class Status { Answered, NoAnswer, TimedOut };

  struct Outcome {
    Status status;
    std::optional<T> value;  // set when Answered
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (!slot_) return;
      std::lock_guard lock(slot_->mutex);
      slot_->receiver_gone = true;
    }

    // Waits for the answer; none when the Sender was dropped unanswered.
    std::optional<T> wait() {
      std::unique_lock lock(slot_->mutex);
      slot_->changed.wait(lock, [&] { return slot_->sender_done; });
      return std::move(slot_->value);
    }

    // Waits for the answer until the deadline.
    template <typename Clock, typename Duration>
    Outcome wait_until(std::chrono::time_point<Clock, Duration> deadline) {
      std::unique_lock lock(slot_->mutex);
      if (!slot_->changed.wait_until(lock, deadline, [&] { return slot_->sender_done; })) {
        return Outcome{Status::TimedOut, std::nullopt};
      }
      if (!slot_->value) return Outcome{Status::NoAnswer, std::nullopt};
      return Outcome{Status::Answered, std::move(slot_->value)};
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
    std::shared_ptr<Slot> slot_;
  };

  static std::pair<Sender, Receiver> make() {
    auto slot = std::make_shared<Slot>();
    return {Sender(slot), Receiver(slot)};
  }
};

}  // namespace tarnwick::support
