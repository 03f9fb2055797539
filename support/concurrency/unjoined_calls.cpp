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

std::size_t UnjoinedCalls::threads() const {
  std::lock_guard lock(registry_->mutex);
  return registry_->threads;
}

UnjoinedCalls::Admission UnjoinedCalls::admit(const std::string& key, const std::string& group,
                                              Queued call) {
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(registry_->mutex);
    // A key that is out stays in the group it was asked in.
    const auto found = registry_->keys.find(key);
    const auto owner =
        registry_->groups.find(found == registry_->keys.end() ? group : found->second.group);
    // A group is late only while a key of it is out, on a thread or waiting for one.
    if (owner != registry_->groups.end() && owner->second.late > 0) return Admission{true, 0};
    if (found != registry_->keys.end()) {
      if (found->second.given_up) return Admission{true, 0};
      found->second.waiting.push_back(std::move(call));
      return Admission{false, found->second.serial};
    }
    Group& turns_of_group = registry_->groups[group];
    serial = registry_->next_serial++;
    Turns& turns = registry_->keys[key];
    turns.serial = serial;
    turns.group = group;
    turns.waiting.push_back(std::move(call));
    if (turns_of_group.threads >= registry_->threads_per_group) {
      turns_of_group.unstarted.push_back(key);
      return Admission{false, serial};
    }
    ++turns_of_group.threads;
    ++registry_->threads;
  }
  try {
    std::thread([registry = registry_, name = thread_name_, group, key]() mutable {
      set_current_thread_name(name);
      run_group(*registry, group, std::move(key));
    }).detach();
  } catch (const std::system_error&) {
    // The calls queued meanwhile go with the key; their callers hear that none ran. Keys
    // wait for a thread only while the group has all of its threads, so none waits now.
    std::deque<Queued> dropped;
    std::lock_guard lock(registry_->mutex);
    dropped = std::move(registry_->keys.at(key).waiting);
    registry_->keys.erase(key);
    --registry_->threads;
    Group& turns_of_group = registry_->groups.at(group);
    if (--turns_of_group.threads == 0 && turns_of_group.late == 0) registry_->groups.erase(group);
  }
  return Admission{false, serial};
}

void UnjoinedCalls::run_group(Registry& registry, const std::string& group, std::string key) {
  for (;;) {
    run_turns(registry, key);
    std::lock_guard lock(registry.mutex);
    Group& turns_of_group = registry.groups.at(group);
    if (turns_of_group.unstarted.empty()) {
      --registry.threads;
      if (--turns_of_group.threads == 0 && turns_of_group.late == 0) registry.groups.erase(group);
      return;
    }
    key = std::move(turns_of_group.unstarted.front());
    turns_of_group.unstarted.pop_front();
  }
}

void UnjoinedCalls::run_turns(Registry& registry, const std::string& key) {
  for (;;) {
    std::optional<Queued> call;
    std::vector<Queued> skipped;  // answered "no answer" outside the lock
    {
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
      if (!call) {
        // The call that was late has returned: the group is asked about again.
        if (turns.given_up) --registry.groups.at(turns.group).late;
        registry.keys.erase(key);
      }
    }
    if (!call) return;
    call->run();
  }
}

void UnjoinedCalls::give_up(Registry& registry, const std::string& key, std::uint64_t serial,
                            std::atomic<bool>& wanted) {
  wanted = false;
  std::lock_guard lock(registry.mutex);
  auto found = registry.keys.find(key);
  if (found != registry.keys.end() && found->second.serial == serial && !found->second.given_up) {
    found->second.given_up = true;
    ++registry.groups.at(found->second.group).late;
  }
}

}  // namespace tarnwick::support
