#pragma once
// The looks the capture store takes at files outside its own folder: the user's
// screenshots that External captures name, which may lie on a disk or network share that
// stopped answering, where a look waits in the kernel beyond any time-out. Each look runs
// on a thread of its own that nobody joins (support/concurrency/unjoined_calls.hpp),
// under the look deadline, one per file at a time; a file whose look is late is answered
// unreachable, and so is every later ask about it, at once, until that look returns.
// The store holds none of its locks while a look is out or waited for.
//
// Threading: any thread; a look's thread holds copies of what it looks at.

#include <chrono>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "support/concurrency/unjoined_calls.hpp"

namespace tarnwick::capture_store {

// How long a look at a file outside the store may take, as long as the search of the
// pictures folder for the newest screenshot may.
inline constexpr std::chrono::seconds kOutsideLookDeadline{3};

class OutsideLooks {
 public:
  // `before_look` runs on each look's thread before the look, with the file's path (tests
  // hold a look there, as a share that stopped answering would).
  OutsideLooks(std::chrono::nanoseconds deadline,
               std::function<void(const std::string&)> before_look)
      : deadline_(deadline), before_look_(std::move(before_look)) {}

  // The instant by which a look started now must have answered.
  std::chrono::steady_clock::time_point deadline() const {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline_);
  }

  // Starts `look` at the file `path`; the caller waits for it until a deadline.
  template <typename Look, typename T = std::invoke_result_t<Look&>>
  support::UnjoinedCalls::Pending<T> start(const std::string& path, Look look) {
    return calls_.start(path, [before = before_look_, path, look = std::move(look)]() mutable {
      if (before) before(path);
      return look();
    });
  }

 private:
  std::chrono::nanoseconds deadline_;
  std::function<void(const std::string&)> before_look_;
  support::UnjoinedCalls calls_{"tarnwick-look"};
};

}  // namespace tarnwick::capture_store
