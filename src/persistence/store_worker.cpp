#include "src/persistence/store_worker.hpp"

#include <variant>

#include "core/model/overloaded.hpp"
#include "src/persistence/capture_jobs.hpp"
#include "src/persistence/document_saves.hpp"

namespace tarnwick::persistence {

namespace {

namespace persist = core::persist;
using core::PortOutcome;

// Answered from the bookkeeping alone.
PortOutcome check_durability(const StoreContext& context) {
  if (context.not_durable || context.unreadable_at_start.any()) {
    return PortOutcome{PortOutcome::Kind::NotSaved,
                       "Earlier data writes are not durable; resolve storage and restart before "
                       "updating."};
  }
  return PortOutcome::done();
}

// The drop documents' saves leave the run not durable whenever they are not Done.
PortOutcome noting_durability(StoreContext& context, PortOutcome outcome) {
  if (!outcome.is_done()) context.not_durable = true;
  return outcome;
}

}  // namespace

PortOutcome StoreWorker::serve(const core::PersistRequest& request) {
  StoreContext& c = context_;
  const UnreadableAtStart& unreadable = c.unreadable_at_start;
  return std::visit(
      core::Overloaded{
          [&](const persist::CheckDurability&) { return check_durability(c); },
          [&](const persist::SaveSettings& job) { return save_settings(c, job.settings); },
          [&](const persist::SaveAliases& job) { return save_aliases(c, job.aliases); },
          [&](const persist::SaveLastTarget& job) {
            return noting_durability(
                c, persist_last_target(c, job.last_target, unreadable.last_target));
          },
          [&](const persist::SaveSessionSlots& job) {
            return noting_durability(c,
                                     persist_session_slots(c, job.slots, unreadable.session_slots));
          },
          [&](const persist::SaveHistory& job) {
            return noting_durability(c, persist_history(c, job.history, unreadable.history));
          },
          [&](const persist::StartupSweep& job) { return run_startup_sweep(c, job); },
          [&](const persist::ReleaseCaptures& job) { return release_captures(c, job); },
          [&](const persist::PinCaptures& job) { return pin_captures(c, job); },
          [&](const persist::DeleteCaptures& job) { return delete_captures(c, job); }},
      request);
}

void run_local_store(StoreWorkerInputs inputs) {
  StoreWorker worker(std::move(inputs.context));
  while (auto next = inputs.requests->receive()) {
    core::PortOutcome outcome = worker.serve(next->request);
    if (!inputs.core.report_port_outcome(next->token, next->revision, std::move(outcome))) {
      return;
    }
  }
}

}  // namespace tarnwick::persistence
