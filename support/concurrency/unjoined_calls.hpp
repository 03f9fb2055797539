#pragma once
// Calls that may block in the kernel for good: a look into a folder on a network share
// whose server is gone waits there, and no time-out reaches it. Each call runs on a
// thread that nobody joins; its caller waits for the answer until the caller's own
// deadline and then goes on without it, and the thread ends whenever the call returns,
// or with the process. Under one key (a file) at most one call runs at a time: an ask
// while one runs waits its turn and is then run on that call's thread. Keys belong to a
// group (the disk or share they lie on), which has at most a few threads: a key asked
// while they are all out waits for one of them. Once a caller's deadline has passed with
// a call of the group still out, every ask in the group is answered at once that a call
// is still out, without a thread, until that call returns: a share that stopped
// answering holds a handful of threads, however many of its files are asked about.
//
// Threading: any thread. The calls' threads share the key registry and each caller's
// reply with the callers, never the UnjoinedCalls itself, which may be gone first.

#include <atomic>
#include <chrono>
#include <cstddef>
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
    std::string group;
    std::deque<Queued> waiting;
  };
  struct Group {
    std::size_t threads = 0;            // threads running this group's keys
    std::size_t late = 0;               // keys given up whose calls are still out
    std::deque<std::string> unstarted;  // keys waiting for one of the threads
  };
  struct Registry {
    explicit Registry(std::size_t threads_per_group) : threads_per_group(threads_per_group) {}
    const std::size_t threads_per_group;
    std::mutex mutex;
    std::uint64_t next_serial = 1;
    std::size_t threads = 0;
    std::map<std::string, Turns> keys;
    std::map<std::string, Group> groups;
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

  // The threads are named `thread_name` (at most 15 bytes are kept); a group has at most
  // `threads_per_group` of them.
  explicit UnjoinedCalls(std::string thread_name, std::size_t threads_per_group = 8)
      : thread_name_(std::move(thread_name)),
        registry_(std::make_shared<Registry>(threads_per_group < 1 ? 1 : threads_per_group)) {}
  UnjoinedCalls(const UnjoinedCalls&) = delete;
  UnjoinedCalls& operator=(const UnjoinedCalls&) = delete;

  // Runs `call` under `key`, a group of its own.
  template <typename Call, typename T = std::invoke_result_t<Call&>>
  requires(!std::is_void_v<T>) Pending<T> start(const std::string& key, Call call) {
    return start(key, key, std::move(call));
  }

  // Runs `call` under `key` of `group`: after the call under the key that is out, if one
  // is; else on a thread of the group once one is free; not at all while a call of the
  // group is out past a caller's deadline.
  template <typename Call, typename T = std::invoke_result_t<Call&>>
  requires(!std::is_void_v<T>) Pending<T> start(const std::string& key, const std::string& group,
                                                Call call) {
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
    const Admission admission = admit(key, group, std::move(queued));
    if (admission.still_out) {
      return Pending<T>(CallShortfall{CallShortfall::Kind::StillOut, {}});
    }
    return Pending<T>(registry_, key, admission.serial, std::move(wanted), std::move(answer));
  }

  // Whether a call under `key` is out, running or waiting its turn.
  bool out(const std::string& key) const;
  // How many threads are out, running calls or waiting in the kernel.
  std::size_t threads() const;

 private:
  struct Admission {
    bool still_out = false;
    std::uint64_t serial = 0;
  };
  // Queues the call under `key`, starting a thread for it when the key has none and its
  // group has room for one. A thread that cannot be started drops the key's calls
  // unanswered.
  Admission admit(const std::string& key, const std::string& group, Queued call);
  // Runs the calls of `key`, then those of each key of `group` waiting for a thread.
  static void run_group(Registry& registry, const std::string& group, std::string key);
  // Runs each call that waits under `key`, until none waits, and frees the key.
  static void run_turns(Registry& registry, const std::string& key);
  static void give_up(Registry& registry, const std::string& key, std::uint64_t serial,
                      std::atomic<bool>& wanted);

  std::string thread_name_;
  std::shared_ptr<Registry> registry_;
};

}  // namespace tarnwick::support
