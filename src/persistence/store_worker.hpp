#pragma once
// The storage worker: the one task that serves the core's store port. It answers each
// request with exactly one report to the core, its token and revision echoed, and runs
// its disk work on the blocking pool, one job at a time. The saves of the small documents
// (settings, designations, last target, session slots, and the history a deletion
// carries) are served as they arrive, in their order, also between the steps of a
// capture-store job under way: no capture index, however large, keeps them from being
// written. Every other job waits for the jobs before it, and the durability question also
// for the job in hand. The worker also keeps the run's durability bookkeeping. It lives on
// one thread and shares nothing.

#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/store_port.hpp"
#include "src/persistence/store_context.hpp"

namespace tarnwick::persistence {

struct StoreWorkerInputs {
  core::CoreHandle core;
  std::shared_ptr<core::StoreQueue> requests;  // the receiving end of the store queue
  StoreContext context;                        // with `not_durable` false
};

// Runs until the store queue is closed and drained, or a report cannot be delivered
// because the core is gone (the job in hand is finished, requests still queued are left
// unanswered).
void run_local_store(StoreWorkerInputs inputs);

}  // namespace tarnwick::persistence
