#include "support/concurrency/elastic_pool.hpp"

#include <system_error>

#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::support {

ElasticPool::ElasticPool(std::string name) : name_(std::move(name)) {}

ElasticPool::~ElasticPool() {
  close();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

bool ElasticPool::spawn(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  tasks_.push_back(std::move(task));
  if (unclaimed_idle_ > 0) {
    --unclaimed_idle_;
    lock.unlock();
    has_task_.notify_one();
    return true;
  }
  try {
    threads_.emplace_back([this, number = threads_.size() + 1] {
      set_current_thread_name(name_ + "-" + std::to_string(number));
      run_worker();
    });
  } catch (const std::system_error& error) {
    tasks_.pop_back();
    diag(std::string("could not start a worker thread: ") + error.what());
    return false;
  }
  return true;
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

void ElasticPool::run_worker() {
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
    if (closed_) return;
    ++unclaimed_idle_;
    has_task_.wait(lock, [&] { return closed_ || !tasks_.empty(); });
  }
}

}  // namespace tarnwick::support
