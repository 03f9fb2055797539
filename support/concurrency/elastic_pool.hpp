#pragma once
// Worker threads made on demand, for tasks that may block for as long as they like (a
// command body waiting on the core or on the main thread): a task never waits behind a
// blocked one, because a task that finds no idle worker gets a new thread. Idle workers
// stay for the next tasks. Thread-safe; the destructor waits for every running task.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::support {

class ElasticPool {
 public:
  // Worker threads are named "<name>-<n>".
  explicit ElasticPool(std::string name);
  // Closes the pool, runs what was queued and joins every worker.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  // Starts `task` on an idle worker or a new one. False once the pool is closed (the
  // task is dropped) or when no thread could be started.
  bool spawn(std::function<void()> task);
  // No task is accepted afterwards; queued ones still run.
  void close();
  // Workers started so far.
  std::size_t workers() const;

 private:
  void run_worker();

  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable has_task_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  // Workers waiting for a task that no spawn has claimed yet (never more than truly wait).
  std::size_t unclaimed_idle_ = 0;
  bool closed_ = false;
};

}  // namespace tarnwick::support
