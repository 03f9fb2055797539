#pragma once
// One piece of blocking work on a thread of its own, so that a lane's thread never
// blocks and the jobs of a scan run side by side. The job
// is lost when its work fails with an exception, or when no thread could be started for
// it; waiting then gives the failure's text, which the lanes write as the reason a scan,
// act or probe "did not complete".
//
// Threading: the work runs on the job's own thread; `wait` is called once, by the
// thread that made the job. Destroying the job joins its thread.

#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "support/concurrency/one_shot.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::lane {

template <typename T>
class BlockingJob {
 public:
  using Answer = support::Result<T, std::string>;

  template <typename F>
  explicit BlockingJob(F work) {
    auto [reply, answer] = support::OneShot<Answer>::make();
    answer_.emplace(std::move(answer));
    try {
      thread_ = std::jthread([work = std::move(work), reply = std::move(reply)]() mutable {
        try {
          reply.send(Answer(work()));
        } catch (const std::exception& failure) {
          reply.send(support::unexpected(std::string(failure.what())));
        } catch (...) {
          reply.send(support::unexpected(std::string("unknown failure")));
        }
      });
    } catch (const std::system_error& failure) {
      not_started_ = std::string("no thread could be started for it: ") + failure.what();
    }
  }

  // Waits for the work's value, or the text of its failure.
  Answer wait() {
    if (not_started_) return support::unexpected(*not_started_);
    auto answer = answer_->wait();
    if (!answer) return support::unexpected(std::string("the job ended without an answer"));
    return std::move(*answer);
  }

 private:
  std::optional<typename support::OneShot<Answer>::Receiver> answer_;
  std::optional<std::string> not_started_;
  std::jthread thread_;
};

}  // namespace tarnwick::transports::lane
