#include "src/persistence/store_worker.hpp"

#include <deque>
#include <optional>
#include <variant>

#include "core/model/overloaded.hpp"
#include "src/persistence/capture_jobs.hpp"
#include "src/persistence/document_saves.hpp"
#include "support/fatal.hpp"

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

// A job that waits its turn; a deletion's history was saved when the job was taken.
struct WaitingJob {
  core::PortRequest request;
  bool history_saved = true;
};

class StoreWorker {
 public:
  explicit StoreWorker(StoreWorkerInputs inputs)
      : core_(std::move(inputs.core)),
        requests_(std::move(inputs.requests)),
        context_(std::move(inputs.context)) {
    context_.between_steps = [this] { take_queued(); };
  }
  StoreWorker(const StoreWorker&) = delete;
  StoreWorker& operator=(const StoreWorker&) = delete;

  void run() {
    for (;;) {
      take_queued();
      if (core_gone_) return;
      if (waiting_.empty()) {
        std::optional<core::PortRequest> next = requests_->receive();
        if (!next) return;
        take(std::move(*next));
        continue;
      }
      WaitingJob job = std::move(waiting_.front());
      waiting_.pop_front();
      job_in_hand_ = true;
      PortOutcome outcome = serve_in_turn(job);
      job_in_hand_ = false;
      if (!report(job.request, std::move(outcome))) return;
    }
  }

 private:
  // As many jobs wait as the store queue holds: past that, what is queued stays there and
  // the core meets a full queue, as it would without this line.
  static constexpr std::size_t kMostWaiting = core::StorePort::kQueueCapacity;

  // Takes what is queued now, without waiting.
  void take_queued() {
    while (!core_gone_ && waiting_.size() < kMostWaiting) {
      std::optional<core::PortRequest> next = requests_->try_receive();
      if (!next) return;
      take(std::move(*next));
    }
  }

  // A document save is served and reported at once, and so is the durability question
  // when no job is in hand or waits before it: a capture job between its steps may still
  // fail to save the capture index. Any other job joins the waiting line, a deletion after
  // its history is saved.
  void take(core::PortRequest request) {
    const StoreContext& c = context_;
    std::optional<PortOutcome> now = std::visit(
        core::Overloaded{
            [&](const persist::CheckDurability&) -> std::optional<PortOutcome> {
              if (waiting_.empty() && !job_in_hand_) return check_durability(c);
              waiting_.push_back({std::move(request)});
              return std::nullopt;
            },
            [&](const persist::SaveSettings& job) -> std::optional<PortOutcome> {
              return save_settings(context_, job.settings);
            },
            [&](const persist::SaveAliases& job) -> std::optional<PortOutcome> {
              return save_aliases(context_, job.aliases);
            },
            [&](const persist::SaveLastTarget& job) -> std::optional<PortOutcome> {
              return noting_durability(context_,
                                       persist_last_target(context_, job.last_target,
                                                           c.unreadable_at_start.last_target));
            },
            [&](const persist::SaveSessionSlots& job) -> std::optional<PortOutcome> {
              return noting_durability(
                  context_,
                  persist_session_slots(context_, job.slots, c.unreadable_at_start.session_slots));
            },
            [&](const persist::SaveHistory& job) -> std::optional<PortOutcome> {
              return noting_durability(
                  context_, persist_history(context_, job.history, c.unreadable_at_start.history));
            },
            [&](const persist::DeleteCaptures& job) -> std::optional<PortOutcome> {
              const bool history_saved = save_deletion_history(context_, job.work);
              waiting_.push_back({std::move(request), history_saved});
              return std::nullopt;
            },
            [&](const auto&) -> std::optional<PortOutcome> {
              waiting_.push_back({std::move(request)});
              return std::nullopt;
            }},
        request.request);
    if (now && !report(request, std::move(*now))) core_gone_ = true;
  }

  PortOutcome serve_in_turn(const WaitingJob& job) {
    return std::visit(
        core::Overloaded{
            [&](const persist::CheckDurability&) { return check_durability(context_); },
            [&](const persist::StartupSweep& sweep) { return run_startup_sweep(context_, sweep); },
            [&](const persist::ReleaseCaptures& release) {
              return release_captures(context_, release);
            },
            [&](const persist::PinCaptures& pin) { return pin_captures(context_, pin); },
            [&](const persist::DeleteCaptures& deletion) {
              return delete_captures(context_, deletion, job.history_saved);
            },
            [&](const auto&) -> PortOutcome {
              support::fatal("a document save is served when it is taken, never in turn");
            }},
        job.request.request);
  }

  bool report(const core::PortRequest& request, PortOutcome outcome) {
    if (core_.report_port_outcome(request.token, request.revision, std::move(outcome))) {
      return true;
    }
    core_gone_ = true;
    return false;
  }

  core::CoreHandle core_;
  std::shared_ptr<core::StoreQueue> requests_;
  StoreContext context_;
  std::deque<WaitingJob> waiting_;
  bool job_in_hand_ = false;  // a waiting job is being served, its steps not all done
  bool core_gone_ = false;
};

}  // namespace

void run_local_store(StoreWorkerInputs inputs) { StoreWorker(std::move(inputs)).run(); }

}  // namespace tarnwick::persistence
