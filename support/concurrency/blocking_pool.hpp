#pragma once
// A fixed set of worker threads for blocking work (files, processes). Each submitted
// function runs once on some worker; its result comes back through a one-shot reply.

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "support/concurrency/one_shot.hpp"
#include "support/concurrency/unbounded_queue.hpp"

namespace tarnwick::support {

class BlockingPool {
 public:
  // Starts `workers` threads named "<name>-<n>".
  BlockingPool(std::string name, std::size_t workers);
  // Runs what was already submitted, then joins the workers.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `work`. The receiver gets its result, or "no answer" when the pool was
  // already shutting down or the work failed with an exception (which is logged).
  template <typename F, typename R = std::invoke_result_t<F>>
  requires(!std::is_void_v<R>) typename OneShot<R>::Receiver submit(F work) {
    auto [reply, answer] = OneShot<R>::make();
    auto shared_reply = std::make_shared<typename OneShot<R>::Sender>(std::move(reply));
    jobs_.send([work = std::move(work), shared_reply]() mutable { shared_reply->send(work()); });
    return std::move(answer);
  }

 private:
  void run_worker();

  UnboundedQueue<std::function<void()>> jobs_;
  std::vector<std::jthread> workers_;
};

// Names the calling thread (at most 15 bytes are kept).
void set_current_thread_name(const std::string& name);

}  // namespace tarnwick::support
