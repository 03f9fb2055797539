#pragma once
// Calls that may block in the kernel for good: a look into a folder on a network share
// whose server is gone waits there, and no time-out reaches it. Each call runs on a
// thread of its own that nobody joins; its caller waits for the answer until the caller's
// own deadline and then goes on without it, and the thread ends whenever the call
// returns, or with the process. Under one key (a file, a folder) at most one call runs at
// a time: an ask while one runs waits its turn and is then run on that call's thread;
// once a caller's deadline has passed with the key's call still out, every ask under the
// key is answered at once that a call is still out, until that call returns.
//
// Threading: any thread. The calls' threads share the key registry and each caller's
// reply with the callers, never the UnjoinedCalls itself, which may be gone first.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/concurrency/one_shot.hpp"
#include "support/result.hpp"

namespace tarnwick::support {

// Why a call gave no answer.
struct CallShortfall {
  enum class Kind {
    Late,         // it did not answer by the caller's deadline
    StillOut,     // an earlier call under the key is out past a deadline; this one was not run
    Interrupted,  // it failed with an exception, or no thread could be started for it
  };
  Kind kind = Kind::Late;
  std::string why;  // Interrupted
};

class UnjoinedCalls {
  // One call waiting for, or taking, its turn under a key.
  struct Queued {
    std::function<void()> run;  // makes the call and answers its caller
    std::shared_ptr<std::atomic<bool>> wanted = std::make_shared<std::atomic<bool>>(true);
  };
  struct Turns {
    std::uint64_t serial = 0;  // tells this key's spell of calls from later ones
    bool given_up = false;     // a caller's deadline passed with a call still out
    std::deque<Queued> waiting;
  };
  struct Registry {
    std::mutex mutex;
    std::uint64_t next_serial = 1;
    std::map<std::string, Turns> keys;
  };

 public:
  // A started call, waited for once.
  template <typename T>
  class Pending {
   public:
    // The call's answer, or why there is none by `deadline`.
    Result<T, CallShortfall> wait_until(std::chrono::steady_clock::time_point deadline) {
      if (refused_) return unexpected(std::move(*refused_));
      auto outcome = answer_->wait_until(deadline);
      switch (outcome.status) {
        case OneShot<Result<T, std::string>>::Status::Answered:
          if (*outcome.value) return std::move(**outcome.value);
          return unexpected(
              CallShortfall{CallShortfall::Kind::Interrupted, std::move(outcome.value->error())});
        case OneShot<Result<T, std::string>>::Status::NoAnswer:
          return unexpected(
              CallShortfall{CallShortfall::Kind::Interrupted, "no thread could be started for it"});
        case OneShot<Result<T, std::string>>::Status::TimedOut:
          break;
      }
      give_up(*registry_, key_, serial_, *wanted_);
      return unexpected(CallShortfall{CallShortfall::Kind::Late, {}});
    }

   private:
    friend class UnjoinedCalls;
    explicit Pending(CallShortfall refused) : refused_(std::move(refused)) {}
    Pending(std::shared_ptr<Registry> registry, std::string key, std::uint64_t serial,
            std::shared_ptr<std::atomic<bool>> wanted,
            typename OneShot<Result<T, std::string>>::Receiver answer)
        : registry_(std::move(registry)),
          key_(std::move(key)),
          serial_(serial),
          wanted_(std::move(wanted)),
          answer_(std::move(answer)) {}

    std::optional<CallShortfall> refused_;
    std::shared_ptr<Registry> registry_;
    std::string key_;
    std::uint64_t serial_ = 0;
    std::shared_ptr<std::atomic<bool>> wanted_;
    std::optional<typename OneShot<Result<T, std::string>>::Receiver> answer_;
  };

  // The threads are named `thread_name` (at most 15 bytes are kept).
  explicit UnjoinedCalls(std::string thread_name) : thread_name_(std::move(thread_name)) {}
  UnjoinedCalls(const UnjoinedCalls&) = delete;
  UnjoinedCalls& operator=(const UnjoinedCalls&) = delete;

  // Runs `call` under `key`: on a thread of its own when no call under the key is out,
  // after the one that is out when that one is not yet past a deadline, else not at all.
  template <typename Call, typename T = std::invoke_result_t<Call&>>
  requires(!std::is_void_v<T>) Pending<T> start(const std::string& key, Call call) {
    auto [reply, answer] = OneShot<Result<T, std::string>>::make();
    auto shared_reply =
        std::make_shared<typename OneShot<Result<T, std::string>>::Sender>(std::move(reply));
    Queued queued;
    queued.run = [call = std::move(call), shared_reply]() mutable {
      Result<T, std::string> result = unexpected(std::string("unknown failure"));
      try {
        result = call();
      } catch (const std::exception& failure) {
        result = unexpected(std::string(failure.what()));
      } catch (...) {
      }
      shared_reply->send(std::move(result));
    };
    shared_reply.reset();
    std::shared_ptr<std::atomic<bool>> wanted = queued.wanted;
    const Admission admission = admit(key, std::move(queued));
    if (admission.still_out) {
      return Pending<T>(CallShortfall{CallShortfall::Kind::StillOut, {}});
    }
    return Pending<T>(registry_, key, admission.serial, std::move(wanted), std::move(answer));
  }

  // Whether a call under `key` is out, running or waiting its turn.
  bool out(const std::string& key) const;

 private:
  struct Admission {
    bool still_out = false;
    std::uint64_t serial = 0;
  };
  // Queues the call under `key`, starting a thread for it when the key has none. A
  // thread that cannot be started drops the key's calls unanswered.
  Admission admit(const std::string& key, Queued call);
  // Runs `first`, then each call that waits under `key`, until none waits.
  static void run_turns(Registry& registry, const std::string& key, Queued first);
  static void give_up(Registry& registry, const std::string& key, std::uint64_t serial,
                      std::atomic<bool>& wanted);

  std::string thread_name_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace tarnwick::support
