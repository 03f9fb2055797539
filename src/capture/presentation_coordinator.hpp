#pragma once
// Numbers every attempt to show the HUD for a presented Drop, so that only the failure
// of the attempt still pending degrades the Drop, and only once. A failure reported
// after the Drop was shown again, replaced or already degraded is stale.
//
// A presentation is keyed by the Drop's primary capture id and its drop id. A key is
// Pending while its latest attempt's result is unknown, then Presented or Degraded;
// Degraded is final until the key is forgotten. The 1024 most recent terminal keys are
// remembered; an older one leaves the map too unless it went back to Pending.
//
// Threading: one process-wide object (shared()); every operation holds its one mutex
// for the whole operation and never waits on anything else while holding it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tarnwick::capture {

struct PresentationKey {
  std::string capture_id;
  std::string drop_id;

  bool operator==(const PresentationKey&) const = default;
};

struct PresentationKeyHash {
  std::size_t operator()(const PresentationKey& key) const;
};

struct CoordinatedPresentationState {
  enum class Kind : std::uint8_t { Pending, Presented, Degraded };
  Kind kind = Kind::Pending;
  std::uint64_t attempt = 0;

  bool operator==(const CoordinatedPresentationState&) const = default;
};

struct PresentationAttempt {
  PresentationKey key;
  std::uint64_t attempt = 0;

  bool operator==(const PresentationAttempt&) const = default;
};

class PresentationCoordinator {
 public:
  static constexpr std::size_t kTerminalCapacity = 1024;

  // `last_attempt` is the counter's starting value; the first attempt handed out is one
  // above it.
  explicit PresentationCoordinator(std::uint64_t last_attempt = 0) : counter_(last_attempt) {}
  PresentationCoordinator(const PresentationCoordinator&) = delete;
  PresentationCoordinator& operator=(const PresentationCoordinator&) = delete;

  // The one coordinator of the process, made on first use.
  static PresentationCoordinator& shared();

  // Held by a HUD show attempt across the whole show and by a failed show's fallback
  // for its whole run, so that for one attempt only one of them completes. Apart from
  // the mutex of the operations below; never taken on the main thread.
  std::unique_lock<std::mutex> lock_presentations() {
    return std::unique_lock<std::mutex>(presentations_lock_);
  }

  // A new attempt for the key, which becomes Pending with it; none once the key is
  // Degraded or every attempt number has been handed out.
  std::optional<PresentationAttempt> begin_attempt(const std::string& capture_id,
                                                   const std::string& drop_id);

  // True only while the key is Pending with exactly this attempt.
  bool matches_pending(const PresentationAttempt& attempt) const;

  // Records the key's outcome. A Pending state is not terminal and is ignored.
  void remember_terminal(const PresentationKey& key, CoordinatedPresentationState state);

  // The key's state, none when the key is not (or no longer) known.
  std::optional<CoordinatedPresentationState> state_of(const PresentationKey& key) const;

 private:
  std::mutex presentations_lock_;
  mutable std::mutex mutex_;
  std::unordered_map<PresentationKey, CoordinatedPresentationState, PresentationKeyHash>
      presentations_;
  std::deque<PresentationKey> terminal_order_;
  std::uint64_t counter_;
};

}  // namespace tarnwick::capture
