#pragma once
// Test support: a core state with real port queues and a snapshot cell, driven directly
// on the test's thread.

#include <memory>

#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/ports.hpp"

namespace tarnwick::core::testing {

// When the tests' remote hosts were added.
inline constexpr const char* kHostAddedAt = "2024-05-01T10:00:00.000+00:00";

struct CoreStateFixture {
  PortQueues ports = PortQueues::make();
  CoreState state{ports.store_port(), ports.permission_port()};
  SnapshotCell cell{state.snapshot};

  // The store jobs queued so far, in order; the queue is empty afterwards.
  std::vector<PortRequest> take_store_jobs() {
    std::vector<PortRequest> jobs;
    while (auto job = ports.store->try_receive()) jobs.push_back(std::move(*job));
    return jobs;
  }

  // Fills the store queue to its capacity with start-up sweeps.
  void fill_store_queue() {
    for (std::size_t i = 0; i < StorePort::kQueueCapacity; ++i) {
      state.dispatch_port_request(persist::StartupSweep{"2024-05-01T10:00:00.000+00:00", {}});
    }
  }

  std::uint64_t published_revision() const { return cell.read().value->revision; }
};

inline PortOutcome failed(PortOutcome::Kind kind, std::string message) {
  return PortOutcome{kind, std::move(message)};
}

}  // namespace tarnwick::core::testing
