#include "support/concurrency/elastic_pool.hpp"

#include <system_error>

#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::support {

ElasticPool::ElasticPool(std::string name, Limits limits)
    : name_(std::move(name)), limits_(limits) {}

ElasticPool::~ElasticPool() {
  close();
  for (;;) {
    std::map<std::size_t, std::thread> running;
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mutex_);
      running.swap(threads_);
      ended.swap(ended_);
    }
    if (running.empty() && ended.empty()) return;
    for (auto& thread : ended) thread.join();
    for (auto& [number, thread] : running) thread.join();
  }
}

ElasticPool::Start ElasticPool::spawn(std::function<void()> task) {
  join_ended();
  std::unique_lock lock(mutex_);
  if (closed_) return Start::Closed;
  tasks_.push_back(std::move(task));
  // Idle workers enough for everything queued: one of them takes it.
  if (tasks_.size() <= idle_) {
    lock.unlock();
    has_task_.notify_one();
    return Start::Started;
  }
  if (threads_.size() >= limits_.max_workers) return Start::Started;
  const std::size_t number = ++started_;
  try {
    threads_.emplace(number, std::thread([this, number] {
                       set_current_thread_name(name_ + "-" + std::to_string(number));
                       run_worker(number);
                     }));
    start_failing_ = false;
  } catch (const std::system_error& error) {
    if (!start_failing_) diag(std::string("could not start a worker thread: ") + error.what());
    start_failing_ = true;
    // The workers that run take it in turn; without any, nothing ever would.
    if (threads_.empty()) {
      tasks_.pop_back();
      return Start::NoThread;
    }
  }
  return Start::Started;
}

void ElasticPool::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  has_task_.notify_all();
}

std::size_t ElasticPool::workers() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void ElasticPool::run_worker(std::size_t number) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // whatever the task holds is released outside the lock
      lock.lock();
      continue;
    }
    if (closed_) break;
    ++idle_;
    const bool woken =
        has_task_.wait_for(lock, limits_.idle_for, [&] { return closed_ || !tasks_.empty(); });
    --idle_;
    if (!woken) break;
  }
  // The next spawn or the destructor joins this thread; after the destructor took the
  // running ones, it joins this one itself.
  if (auto self = threads_.find(number); self != threads_.end()) {
    ended_.push_back(std::move(self->second));
    threads_.erase(self);
  }
}

void ElasticPool::join_ended() {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  for (auto& thread : ended) thread.join();
}

}  // namespace tarnwick::support
