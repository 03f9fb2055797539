/*
 * Runs jobs from one shared queue on a fixed set of threads, each looping until the queue has
 * nothing more to give.
 */
#include "support/concurrency/blocking_pool.hpp"

#include <pthread.h>

#include <exception>

#include "support/fatal.hpp"

namespace tarnwick::support {

void set_current_thread_name(const std::string& name) {
  // Linux rejects a name over 15 bytes rather than shortening it, so it is cut first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

BlockingPool::BlockingPool(std::string name, std::size_t workers) {
  if (workers == 0) fatal("a blocking pool needs at least one worker");
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    workers_.emplace_back([this, thread_name = name + "-" + std::to_string(i + 1)] {
      set_current_thread_name(thread_name);
      run_worker();
    });
  }
}

BlockingPool::~BlockingPool() {
  // Closing comes before the join, or workers waiting for a job would never return.
  jobs_.close();
  workers_.clear();  // joins
}

void BlockingPool::run_worker() {
  while (auto job = jobs_.receive()) {
    try {
      (*job)();
    } catch (const std::exception& ex) {
      diag(std::string("blocking work failed: ") + ex.what());
    } catch (...) {
      diag("blocking work failed with an unknown exception");
    }
  }
}

}  // namespace tarnwick::support
