#pragma once
// The onboarding gate, managed for the whole run: the data folder (none without one,
// and then the first-run marker is never written) and how far onboarding has got, 0 to
// 3, as the first-run marker recorded it at start. Shared by the onboarding commands and
// the onboarding window; safe from any thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "src/persistence/domain_dir.hpp"

namespace tarnwick::shell {

class EnvironmentReportGate {
 public:
  EnvironmentReportGate(std::shared_ptr<persistence::DomainDir> dir, std::uint8_t step)
      : dir_(std::move(dir)), step_(std::make_shared<std::atomic<std::uint8_t>>(step)) {}

  const std::shared_ptr<persistence::DomainDir>& dir() const { return dir_; }
  std::uint8_t step() const { return step_->load(std::memory_order_acquire); }

 private:
  std::shared_ptr<persistence::DomainDir> dir_;
  // Held by pointer so that the gate can be moved into the managed state.
  std::shared_ptr<std::atomic<std::uint8_t>> step_;
};

}  // namespace tarnwick::shell
