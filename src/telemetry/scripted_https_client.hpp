#pragma once
// Test helper: an HTTPS client that answers from a script instead of the network, and
// records every request. A step may take fake time, hold until the test opens its gate,
// or hold until the request is stopped. Any thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "platform/https_client.hpp"

namespace tarnwick::telemetry::testing {

// A gate a held step waits on until the test opens it.
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct ScriptedStep {
  std::optional<long> status = 200;  // none: no answer (a connection failure)
  std::vector<platform::HttpsHeader> headers;
  std::chrono::nanoseconds takes{0};  // fake time the attempt lasts
  std::shared_ptr<Gate> gate;         // held until opened, whatever the stop says
  bool hold_until_stopped = false;
};

inline ScriptedStep answers(long status) {
  ScriptedStep step;
  step.status = status;
  return step;
}
inline ScriptedStep gated(long status, std::shared_ptr<Gate> gate) {
  ScriptedStep step = answers(status);
  step.gate = std::move(gate);
  return step;
}
inline ScriptedStep no_answer() {
  ScriptedStep step;
  step.status = std::nullopt;
  return step;
}
inline ScriptedStep held_until_stopped() {
  ScriptedStep step = no_answer();
  step.hold_until_stopped = true;
  return step;
}

class ScriptedHttpsClient final : public platform::HttpsClient {
 public:
  // Called with each step's `takes`, to move a fake clock.
  std::function<void(std::chrono::nanoseconds)> advance;

  void add(ScriptedStep step) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(step));
  }
  void set_default(ScriptedStep step) {
    std::lock_guard lock(mutex_);
    default_ = std::move(step);
  }

  std::vector<platform::HttpsRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
  }

  support::Result<platform::HttpsResponseHead, platform::HttpsFailure> send(
      const platform::HttpsRequest& request, const platform::HttpsExchange&,
      std::stop_token stop) const override {
    ScriptedStep step;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (script_.empty()) {
        step = default_;
      } else {
        step = std::move(script_.front());
        script_.pop_front();
      }
    }
    changed_.notify_all();
    if (step.gate) step.gate->wait();
    if (step.hold_until_stopped) {
      std::mutex mutex;
      std::condition_variable_any never_notified;
      std::unique_lock lock(mutex);
      never_notified.wait(lock, stop, [] { return false; });
    }
    if (advance) advance(step.takes);
    if (step.hold_until_stopped) {
      return support::unexpected(
          platform::HttpsFailure{platform::HttpsFailureKind::Stopped, "stopped"});
    }
    if (!step.status) {
      return support::unexpected(
          platform::HttpsFailure{platform::HttpsFailureKind::Connect, "no answer"});
    }
    return platform::HttpsResponseHead{*step.status, step.headers};
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::deque<ScriptedStep> script_;
  ScriptedStep default_;
  mutable std::vector<platform::HttpsRequest> requests_;
};

}  // namespace tarnwick::telemetry::testing
