#pragma once
// The storage worker: the one task that serves the core's store port. It takes one
// request at a time from the store queue, does its disk work on the blocking pool, and
// answers each request with exactly one report to the core, its token and revision
// echoed. It also keeps the run's durability bookkeeping.

#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/store_port.hpp"
#include "src/persistence/store_context.hpp"

namespace tarnwick::persistence {

// Serves one request at a time; the state lives as long as the worker.
class StoreWorker {
 public:
  explicit StoreWorker(StoreContext context) : context_(std::move(context)) {}

  core::PortOutcome serve(const core::PersistRequest& request);

  bool not_durable() const { return context_.not_durable; }

 private:
  StoreContext context_;
};

struct StoreWorkerInputs {
  core::CoreHandle core;
  std::shared_ptr<core::StoreQueue> requests;  // the receiving end of the store queue
  StoreContext context;                        // with `not_durable` false
};

// Runs until the store queue is closed and drained, or a report cannot be delivered
// because the core is gone (requests still queued are then left unanswered).
void run_local_store(StoreWorkerInputs inputs);

}  // namespace tarnwick::persistence
