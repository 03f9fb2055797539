/*
 * Keeps runs and shutdown in step through one mutex. A run calls record first and holds the
 * returned guard, whose destruction calls release and wakes a waiting teardown. Teardown refuses
 * new runs under that same mutex, waits for the counted ones, and then asks the masters to exit,
 * so a run that obeys the cancel flag promptly is over before its connection is closed.
 */
#include "src/transports/ssh/ssh_masters.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "src/transports/ssh/ssh_arguments.hpp"

namespace tarnwick::transports::ssh {

using namespace std::chrono_literals;

InFlight::~InFlight() {
  // A moved-from guard holds null, so a run is released once however often its guard was moved.
  if (masters_) masters_->release();
}

std::shared_ptr<SshMasters> SshMasters::create() {
  return std::shared_ptr<SshMasters>(new SshMasters());
}

std::optional<InFlight> SshMasters::record(std::string_view alias,
                                           const std::optional<std::string>& control_path) {
  std::lock_guard lock(mutex_);
  if (closing_) return std::nullopt;
  // Without a control path an alias's earlier socket stays recorded, so teardown still closes its
  // master.
  if (control_path) masters_.insert_or_assign(std::string(alias), *control_path);
  if (auto entry = verified_.find(alias); entry != verified_.end()) verified_.erase(entry);
  ++in_flight_;
  return InFlight(shared_from_this());
}

void SshMasters::release() {
  {
    std::lock_guard lock(mutex_);
    if (in_flight_ > 0) --in_flight_;
  }
  released_.notify_all();
}

void SshMasters::teardown(const MasterExitRunner& run) {
  std::map<std::string, std::string, std::less<>> masters;
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    cancel_.store(true, std::memory_order_release);
    released_.wait_until(lock, std::chrono::steady_clock::now() + 1s,
                         [&] { return in_flight_ == 0; });
    // Taking the map out lets the exits run without the mutex, which release needs when a run
    // outlasts the wait.
    masters.swap(masters_);
  }
  std::vector<std::jthread> exits;
  for (const auto& [alias, control_path] : masters) {
    auto args = master_exit_args(control_path, alias);
    try {
      // The reference to run stays valid because the threads are joined below; args is copied
      // since it ends with this iteration.
      exits.emplace_back([&run, args] { (void)run(args, 2s); });
    } catch (const std::system_error&) {
      (void)run(args, 2s);  // no thread to spare: close this master here
    }
  }
  for (auto& exit : exits) exit.join();
}

std::optional<std::string> SshMasters::verified(std::string_view alias) const {
  std::lock_guard lock(mutex_);
  auto entry = verified_.find(alias);
  if (entry == verified_.end()) return std::nullopt;
  return entry->second;
}

void SshMasters::set_verified(std::string_view alias, const std::optional<std::string>& identity) {
  std::lock_guard lock(mutex_);
  if (identity) {
    verified_.insert_or_assign(std::string(alias), *identity);
  } else if (auto entry = verified_.find(alias); entry != verified_.end()) {
    verified_.erase(entry);
  }
}

std::map<std::string, std::string> SshMasters::masters() const {
  std::lock_guard lock(mutex_);
  return {masters_.begin(), masters_.end()};
}

std::size_t SshMasters::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

}  // namespace tarnwick::transports::ssh
