#pragma once
// Worker threads made on demand, for tasks that may block for a long while (a command
// body waiting on the core or on the main thread): a task that finds no idle worker
// gets a new thread, up to a cap; beyond it, tasks wait in order for the first worker
// that is free. A worker idle for a while ends. A thread that cannot be started is no
// failure while another worker runs: the task waits for it. Thread-safe; the destructor
// runs what was queued and waits for every worker.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::support {

// How many workers may run at once, and how long one waits idle before it ends.
struct ElasticPoolLimits {
  std::size_t max_workers = 64;
  std::chrono::milliseconds idle_for{std::chrono::seconds(10)};
};

class ElasticPool {
 public:
  using Limits = ElasticPoolLimits;

  enum class Start {
    Started,   // running, or queued for a worker that is running
    Closed,    // the pool takes no more tasks; the task was dropped
    NoThread,  // no worker runs and none could be started; the task was dropped
  };

  // Worker threads are named "<name>-<n>".
  explicit ElasticPool(std::string name, Limits limits = {});
  // Closes the pool, runs what was queued and joins every worker.
  ~ElasticPool();
  ElasticPool(const ElasticPool&) = delete;
  ElasticPool& operator=(const ElasticPool&) = delete;

  Start spawn(std::function<void()> task);
  // No task is accepted afterwards; queued ones still run.
  void close();
  // Workers running now.
  std::size_t workers() const;

 private:
  void run_worker(std::size_t number);
  // Joins the threads of workers that ended; called without the lock.
  void join_ended();

  const std::string name_;
  const Limits limits_;
  mutable std::mutex mutex_;
  std::condition_variable has_task_;
  std::deque<std::function<void()>> tasks_;
  std::map<std::size_t, std::thread> threads_;  // by worker number
  std::vector<std::thread> ended_;              // workers that ended, to be joined
  std::size_t started_ = 0;
  std::size_t idle_ = 0;  // workers waiting for a task
  // A start failed and no start has succeeded since: said once, not per task.
  bool start_failing_ = false;
  bool closed_ = false;
};

}  // namespace tarnwick::support
