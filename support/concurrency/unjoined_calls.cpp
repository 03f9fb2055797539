#include "support/concurrency/unjoined_calls.hpp"

#include <system_error>
#include <thread>
#include <vector>

#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::support {

bool UnjoinedCalls::out(const std::string& key) const {
  std::lock_guard lock(registry_->mutex);
  return registry_->keys.contains(key);
}

UnjoinedCalls::Admission UnjoinedCalls::admit(const std::string& key, Queued call) {
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(registry_->mutex);
    if (auto found = registry_->keys.find(key); found != registry_->keys.end()) {
      if (found->second.given_up) return Admission{true, 0};
      found->second.waiting.push_back(std::move(call));
      return Admission{false, found->second.serial};
    }
    serial = registry_->next_serial++;
    registry_->keys[key].serial = serial;
  }
  try {
    std::thread([registry = registry_, name = thread_name_, key, call = std::move(call)]() mutable {
      set_current_thread_name(name);
      run_turns(*registry, key, std::move(call));
    }).detach();
  } catch (const std::system_error&) {
    // The calls queued meanwhile go with the key; their callers hear that none ran.
    std::deque<Queued> dropped;
    {
      std::lock_guard lock(registry_->mutex);
      dropped = std::move(registry_->keys.at(key).waiting);
      registry_->keys.erase(key);
    }
  }
  return Admission{false, serial};
}

void UnjoinedCalls::run_turns(Registry& registry, const std::string& key, Queued first) {
  std::optional<Queued> call(std::move(first));
  while (call) {
    if (call->wanted->load()) call->run();
    std::vector<Queued> skipped;  // answered "no answer" outside the lock
    call.reset();
    std::lock_guard lock(registry.mutex);
    Turns& turns = registry.keys.at(key);
    while (!call && !turns.waiting.empty()) {
      Queued next = std::move(turns.waiting.front());
      turns.waiting.pop_front();
      if (next.wanted->load()) {
        call.emplace(std::move(next));
      } else {
        skipped.push_back(std::move(next));
      }
    }
    if (!call) registry.keys.erase(key);
  }
}

void UnjoinedCalls::give_up(Registry& registry, const std::string& key, std::uint64_t serial,
                            std::atomic<bool>& wanted) {
  wanted = false;
  std::lock_guard lock(registry.mutex);
  auto found = registry.keys.find(key);
  if (found != registry.keys.end() && found->second.serial == serial) {
    found->second.given_up = true;
  }
}

}  // namespace tarnwick::support
