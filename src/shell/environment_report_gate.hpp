#pragma once
// The onboarding gate, managed for the whole run: the data folder (none without one,
// and then the first-run marker is never written), how far onboarding has got, 0 to 3,
// starting from what the first-run marker recorded, and whether completing onboarding
// has just hidden the onboarding window. The step only rises. Shared by the onboarding
// commands and the onboarding window; safe from any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "src/persistence/domain_dir.hpp"

namespace tarnwick::shell {

class EnvironmentReportGate {
 public:
  EnvironmentReportGate(std::shared_ptr<persistence::DomainDir> dir, std::uint8_t step)
      : dir_(std::move(dir)), shared_(std::make_shared<Shared>(step)) {}

  const std::shared_ptr<persistence::DomainDir>& dir() const { return dir_; }
  std::uint8_t step() const { return shared_->step.load(std::memory_order_acquire); }

  // Sets the step to the larger of itself and `step` in one atomic maximum, so that
  // an older or repeated request never lowers it; answers the step before.
  std::uint8_t raise_to(std::uint8_t step) {
    std::uint8_t previous = shared_->step.load(std::memory_order_acquire);
    while (previous < step &&
           !shared_->step.compare_exchange_weak(previous, step, std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
    }
    return previous;
  }

  // Completing onboarding hid the onboarding window; the window's driver takes the news.
  void mark_hidden_by_completion() {
    shared_->hidden_by_completion.store(true, std::memory_order_release);
  }
  bool take_hidden_by_completion() {
    return shared_->hidden_by_completion.exchange(false, std::memory_order_acq_rel);
  }

 private:
  struct Shared {
    explicit Shared(std::uint8_t initial) : step(initial) {}
    std::atomic<std::uint8_t> step;
    std::atomic<bool> hidden_by_completion{false};
  };

  std::shared_ptr<persistence::DomainDir> dir_;
  // Held by pointer so that the gate can be moved into the managed state.
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnwick::shell
