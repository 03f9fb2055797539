/*
 * Keeps one state per key in a map, and beside it a queue of terminal keys that limits how many
 * finished entries stay. Beginning an attempt writes a Pending entry with a fresh number, a later
 * check compares the caller's number with that entry, and recording an outcome overwrites the
 * entry and queues the key. Beginning an attempt leaves the queue alone, so a key can be Pending
 * in the map while still queued from an earlier outcome.
 */
#include "src/capture/presentation_coordinator.hpp"

#include <algorithm>
#include <functional>
#include <limits>

namespace tarnwick::capture {

std::size_t PresentationKeyHash::operator()(const PresentationKey& key) const {
  const std::size_t first = std::hash<std::string>{}(key.capture_id);
  const std::size_t second = std::hash<std::string>{}(key.drop_id);
  return first ^ (second + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

PresentationCoordinator& PresentationCoordinator::shared() {
  static PresentationCoordinator coordinator;
  return coordinator;
}

std::optional<PresentationAttempt> PresentationCoordinator::begin_attempt(
    const std::string& capture_id, const std::string& drop_id) {
  std::lock_guard lock(mutex_);
  PresentationKey key{capture_id, drop_id};
  auto found = presentations_.find(key);
  // This refusal comes before the counter moves, so it uses up no number and leaves the Degraded
  // entry as it was.
  if (found != presentations_.end() &&
      found->second.kind == CoordinatedPresentationState::Kind::Degraded)
    return std::nullopt;
  // An exhausted counter hands out nothing rather than reusing a number.
  if (counter_ == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  ++counter_;
  // Overwriting is what makes earlier attempts stale: after attempts 1 and 2 on one key the entry
  // holds Pending 2, and attempt 1 no longer matches.
  presentations_.insert_or_assign(
      key, CoordinatedPresentationState{CoordinatedPresentationState::Kind::Pending, counter_});
  return PresentationAttempt{std::move(key), counter_};
}

bool PresentationCoordinator::matches_pending(const PresentationAttempt& attempt) const {
  std::lock_guard lock(mutex_);
  auto found = presentations_.find(attempt.key);
  return found != presentations_.end() &&
         found->second == CoordinatedPresentationState{CoordinatedPresentationState::Kind::Pending,
                                                       attempt.attempt};
}

void PresentationCoordinator::remember_terminal(const PresentationKey& key,
                                                CoordinatedPresentationState state) {
  if (state.kind == CoordinatedPresentationState::Kind::Pending) return;
  std::lock_guard lock(mutex_);
  presentations_.insert_or_assign(key, state);
  // Taking out the key's older place first keeps it in the queue at most once, at the cost of a
  // linear scan.
  terminal_order_.erase(std::remove(terminal_order_.begin(), terminal_order_.end(), key),
                        terminal_order_.end());
  terminal_order_.push_back(key);
  // Each call adds one key at most, so this goes from 1025 back to 1024 by dropping the front.
  while (terminal_order_.size() > kTerminalCapacity) {
    auto found = presentations_.find(terminal_order_.front());
    // A key shown again since keeps its pending attempt.
    if (found != presentations_.end() &&
        found->second.kind != CoordinatedPresentationState::Kind::Pending)
      presentations_.erase(found);
    terminal_order_.pop_front();
  }
}

std::optional<CoordinatedPresentationState> PresentationCoordinator::state_of(
    const PresentationKey& key) const {
  std::lock_guard lock(mutex_);
  auto found = presentations_.find(key);
  if (found == presentations_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::capture
