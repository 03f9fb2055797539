#include "src/telemetry/owner.hpp"

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "src/persistence/atomic_write.hpp"
#include "src/persistence/versioned_document.hpp"
#include "src/telemetry/telemetry_queue_file.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::telemetry {
namespace {

constexpr std::string_view kSendFailedMessage =
    "Usage sharing could not reach the Tarnwick server. The events stay on this Mac and will be "
    "sent later.";
constexpr std::string_view kSendFailedUserAction =
    "Nothing to do. You can turn usage sharing off in Settings > Privacy.";

}  // namespace

Owner::Owner(Parts parts) : parts_(std::move(parts)), generation_(parts_.generation) {
  if (parts_.fs == nullptr) parts_.fs = &persistence::real_file_system();
}

Owner::~Owner() = default;  // a running upload's jthread is stopped and joined

void Owner::start(core::TelemetryConsent consent) {
  consent_ = consent;
  if (consent_ == core::TelemetryConsent::Granted) {
    activate();
    flush();
  } else {
    discard();
  }
}

void Owner::handle(Input input) {
  std::visit(
      [this](auto& message) {
        using Message = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<Message, Input::Consent>) {
          on_consent(message);
        } else if constexpr (std::is_same_v<Message, Input::Event>) {
          on_event(std::move(message));
        } else {
          on_cycle_done(std::move(message));
        }
      },
      input.value);
}

void Owner::on_consent(const Input::Consent& message) {
  std::uint64_t previous = generation_;
  generation_ = message.generation;
  bool granted = message.consent == core::TelemetryConsent::Granted;
  // A withdrawal happened in between, even if no snapshot showed it: start over.
  if (granted && message.generation != previous) {
    discard();
    consent_ = core::TelemetryConsent::Granted;
    activate();
    flush();
    return;
  }
  if (message.consent == consent_) return;
  consent_ = message.consent;
  if (granted) {
    activate();
    flush();
  } else {
    discard();
  }
}

void Owner::on_event(Input::Event message) {
  if (message.generation != generation_ || consent_ != core::TelemetryConsent::Granted) return;
  activate();
  if (!queue_) return;
  auto item = QueuedEvent::create(message.occurred_at, message.kind);
  if (!item) {
    parts_.write("tarnwick: telemetry event dropped, its time did not parse");
    return;
  }
  queue_->push(std::move(*item));
  save();
  flush();
}

void Owner::on_cycle_done(Input::CycleDone message) {
  // A result of an upload that a discard aborted belongs to an earlier cycle.
  if (message.cycle != cycle_) return;
  if (in_flight_) {
    // The thread sent this as its last act.
    in_flight_->join();
    in_flight_.reset();
  }
  switch (message.outcome.kind) {
    case CycleOutcome::Kind::Failed:
      on_cycle_failed();
      return;
    case CycleOutcome::Kind::Accepted:
      failure_reported_ = false;
      break;
    case CycleOutcome::Kind::Rejected:
      // Rejected events leave the queue too, but a rejection ends no failure streak.
      break;
  }
  if (!queue_) return;
  finish_cycle(message.outcome.event_ids);
  save();
  flush();
}

void Owner::on_cycle_failed() {
  // The queue stays as it is and no upload starts until the next event, grant or run.
  parts_.write("tarnwick: telemetry flush failed; events stay queued");
  if (failure_reported_) return;
  failure_reported_ = true;
  parts_.reporter(core::PlatformDegradation{core::PlatformDegradation::Kind::Telemetry,
                                            std::string(kSendFailedMessage),
                                            std::string(kSendFailedUserAction)});
}

void Owner::activate() {
  // A build without a usage service tells the user that it sends nothing: it keeps
  // nothing either, and makes no installation id. A queue an earlier build left stays
  // as it is until consent is withdrawn.
  if (queue_ || !parts_.sender) return;
  if (!stale_file_on_disk_) {
    auto loaded = persistence::read::load<TelemetryQueueFile>(*parts_.dir);
    if (!loaded) {
      parts_.write("tarnwick: telemetry queue unreadable, nothing queued: " +
                   loaded.error().display());
      return;
    }
    using Status = persistence::LoadStatus::Kind;
    switch (loaded->status.kind) {
      case Status::MigratedForward:
      case Status::RecoveredFromNewerVersion:
      case Status::RecoveredFromCorruption:
        // The load moved the file aside; its copy goes as well.
        discard();
        break;
      case Status::Loaded:
        if (!loaded->document.install_id.empty()) {
          bool changed = loaded->document.normalize_occurred_at();
          queue_ = std::move(loaded->document);
          if (changed) save();
          return;
        }
        break;
      case Status::FirstRun:
        break;
    }
  }
  queue_ = TelemetryQueueDocument::fresh();
  save();
}

void Owner::save() {
  if (!queue_) return;
  auto saved = persistence::atomic_write::save<TelemetryQueueFile>(
      *parts_.dir, *queue_, persistence::DirectoryFlush::Skip, *parts_.fs);
  if (!saved) {
    parts_.write("tarnwick: telemetry queue could not be saved: " + saved.error().display());
    return;
  }
  stale_file_on_disk_ = false;
}

void Owner::flush() {
  if (in_flight_ || !parts_.sender || consent_ != core::TelemetryConsent::Granted || !queue_ ||
      queue_->items.empty()) {
    return;
  }
  Batch batch;
  std::size_t count = std::min(kBatchSize, queue_->items.size());
  batch.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const QueuedEvent& item = queue_->items[i];
    batch.push_back(BatchEntry{
        item.event_id,
        core::telemetry::TelemetryEvent{queue_->install_id, item.occurred_at, item.event}});
  }
  // The thread holds its own copies, so an aborted one can be let go without waiting.
  auto upload = [sender = *parts_.sender, policy = parts_.policy, batch = std::move(batch),
                 cycle = cycle_, outbox = parts_.outbox](std::stop_token stop) {
    support::set_current_thread_name("tarnwick-upload");
    CycleOutcome outcome = sender.run_cycle(policy, batch, stop);
    (void)outbox->send(Input{Input::CycleDone{cycle, std::move(outcome)}});
  };
  try {
    in_flight_.emplace(std::move(upload));
  } catch (const std::system_error&) {
    on_cycle_failed();
  }
}

void Owner::discard() {
  if (in_flight_) {
    // Never waited for: the stop ends its request or wait soon, and whatever it still
    // reports carries the old cycle.
    in_flight_->request_stop();
    in_flight_->detach();
    in_flight_.reset();
  }
  ++cycle_;
  queue_.reset();
  failure_reported_ = false;
  auto deleted = persistence::atomic_write::discard(*parts_.dir, *parts_.fs);
  if (!deleted) {
    const persistence::StorageError& error = deleted.error();
    if (error.only_flush_failed()) {
      parts_.write(
          "tarnwick: telemetry queue was deleted, but the data folder could not be flushed to "
          "disk: " +
          error.cause);
    } else {
      parts_.write("tarnwick: telemetry queue could not be deleted: " + error.display());
    }
    stale_file_on_disk_ = error.operation == persistence::StorageOperation::Remove;
    return;
  }
  stale_file_on_disk_ = false;
}

void Owner::finish_cycle(const std::vector<std::string>& event_ids) {
  if (!queue_) return;
  std::unordered_set<std::string> sent(event_ids.begin(), event_ids.end());
  std::erase_if(queue_->items,
                [&](const QueuedEvent& item) { return sent.contains(item.event_id); });
}

}  // namespace tarnwick::telemetry
