/*
 * Answers permission probes from per-index tables that tests fill, with Linux-like answers for an
 * index left unset. One mutex guards the tables, the call log and the counters. One condition
 * variable signals calls and releases, so a test can hold requests, wait until enough are inside,
 * then let them go.
 */
#include "src/permissions/scripted_tcc_backend.hpp"

#include <algorithm>
#include <stdexcept>

namespace tarnwick::permissions::terminal_tcc {
namespace {

TccAnswer linux_answer(std::size_t index) {
  if (index <= 2) return TccAnswer{TccInspection::from_apple_events(-600), -600};
  return TccAnswer{TccInspection::from_answer(false), 0};
}

}  // namespace

// A scripted failure is looked up first and covers inspections and requests alike, hiding any
// answer set for that index.
TccAnswer ScriptedTccBackend::answer(std::size_t index, bool request) const {
  // Called with the lock held.
  if (auto failure = failures_.find(index); failure != failures_.end()) {
    throw std::runtime_error(failure->second);
  }
  const auto& answers = request ? requests_ : inspections_;
  auto found = answers.find(index);
  return found == answers.end() ? linux_answer(index) : found->second;
}

TccAnswer ScriptedTccBackend::inspect(std::size_t index) const {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{index, false});
  changed_.notify_all();
  return answer(index, false);
}

TccAnswer ScriptedTccBackend::request_on_worker(std::size_t index) const {
  std::unique_lock lock(mutex_);
  calls_.push_back(Call{index, true});
  ++inside_;
  most_inside_ = std::max(most_inside_, inside_);
  changed_.notify_all();
  // Waiting gives up the mutex, so further requests can enter and be counted meanwhile; with no
  // hold, the count rises and falls under one lock and the peak stays at 1.
  changed_.wait(lock, [&] { return !holding_; });
  --inside_;
  changed_.notify_all();
  // Read after the wait, so an answer set during the hold still applies; the count is already
  // lowered, so a scripted throw leaves it right.
  return answer(index, true);
}

void ScriptedTccBackend::set_inspection(std::size_t index, TccAnswer answer) {
  std::lock_guard lock(mutex_);
  inspections_[index] = answer;
}

void ScriptedTccBackend::set_request(std::size_t index, TccAnswer answer) {
  std::lock_guard lock(mutex_);
  requests_[index] = answer;
}

void ScriptedTccBackend::fail_abnormally(std::size_t index, std::string what) {
  std::lock_guard lock(mutex_);
  failures_[index] = std::move(what);
}

void ScriptedTccBackend::hold_requests() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void ScriptedTccBackend::release_requests() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

bool ScriptedTccBackend::wait_for_requests_inside(int count,
                                                  std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return inside_ >= count; });
}

std::vector<ScriptedTccBackend::Call> ScriptedTccBackend::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int ScriptedTccBackend::most_requests_at_once() const {
  std::lock_guard lock(mutex_);
  return most_inside_;
}

}  // namespace tarnwick::permissions::terminal_tcc
