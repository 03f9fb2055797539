#pragma once
// A capture deletion for History: which captures it covers, the work the storage worker
// is handed, its outcome, and the one-place ticket the outcome goes back on to the
// command that asked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/history/history_document.hpp"
#include "core/model/settings/retention_days.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

// Which captures a deletion covers.
struct CaptureDeletionScope {
  // Every Internal capture.
  struct All {
    bool operator==(const All&) const = default;
  };
  // The Internal captures created more than `retention` days ago.
  struct OlderThan {
    RetentionDays retention;
    bool operator==(const OlderThan&) const = default;
  };
  // The named captures.
  struct Ids {
    std::vector<std::string> capture_ids;
    bool operator==(const Ids&) const = default;
  };

  std::variant<All, OlderThan, Ids> value;

  bool operator==(const CaptureDeletionScope&) const = default;
};

// The plan of a capture deletion and, when it was executed, its result.
struct CaptureDeletionOutcome {
  std::string root;  // the capture folder; empty when the capture store was not used
  std::optional<std::string> oldest_created_at;
  std::optional<std::string> newest_created_at;
  std::uint64_t images_planned = 0;
  std::uint64_t bytes = 0;
  std::uint64_t protected_kept = 0;  // matching captures a Drop or an export still uses
  std::uint64_t deleted = 0;
  std::uint64_t already_missing = 0;
  std::uint64_t failed = 0;
  std::uint64_t not_attempted = 0;  // left when the execution stopped early
  bool store_reachable = false;
  bool index_save_failed = false;
  bool history_saved = true;

  bool operator==(const CaptureDeletionOutcome&) const = default;
};

using DeletionOutcomeQueue = support::BoundedQueue<CaptureDeletionOutcome>;

// The waiting command's end of a ticket. Dropping it tells the ticket nobody listens.
class DeletionReceiver {
 public:
  explicit DeletionReceiver(std::shared_ptr<DeletionOutcomeQueue> queue)
      : queue_(std::move(queue)) {}
  DeletionReceiver(DeletionReceiver&&) = default;
  DeletionReceiver& operator=(DeletionReceiver&& other) {
    if (this != &other) {
      close();
      queue_ = std::move(other.queue_);
    }
    return *this;
  }
  ~DeletionReceiver() { close(); }

  // Waits for the outcome; none when the ticket was dropped unanswered.
  std::optional<CaptureDeletionOutcome> receive() const { return queue_->receive(); }
  std::optional<CaptureDeletionOutcome> try_receive() const { return queue_->try_receive(); }

 private:
  void close() {
    if (queue_) queue_->close();
  }

  std::shared_ptr<DeletionOutcomeQueue> queue_;
};

// The reply channel of one capture deletion: room for one outcome. When the last copy
// of a ticket goes without an answer (the work was dropped on its way or by the worker),
// the queue closes, so the command waiting on the receiver learns that no outcome comes
// instead of waiting forever.
class DeletionTicket {
 public:
  // A ticket nobody listens to: every answer is dropped.
  DeletionTicket() = default;

  static std::pair<DeletionTicket, DeletionReceiver> make() {
    auto queue = std::make_shared<DeletionOutcomeQueue>(1);
    return {DeletionTicket(queue), DeletionReceiver(queue)};
  }

  // Queues the outcome without waiting; false, and the outcome dropped, when the place is
  // taken or the receiver is gone.
  bool answer(CaptureDeletionOutcome outcome) const {
    return link_ && link_->queue->try_send(std::move(outcome)) == support::TrySend::Sent;
  }

  // Two tickets are equal when they answer the same receiver.
  bool operator==(const DeletionTicket& other) const { return queue() == other.queue(); }

 private:
  // Shared by the copies of one ticket; closes the queue when the last one goes. An
  // outcome already queued is still received after the close.
  struct Link {
    explicit Link(std::shared_ptr<DeletionOutcomeQueue> q) : queue(std::move(q)) {}
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { queue->close(); }
    std::shared_ptr<DeletionOutcomeQueue> queue;
  };

  explicit DeletionTicket(std::shared_ptr<DeletionOutcomeQueue> queue)
      : link_(std::make_shared<Link>(std::move(queue))) {}
  const DeletionOutcomeQueue* queue() const { return link_ ? link_->queue.get() : nullptr; }

  std::shared_ptr<Link> link_;
};

// What the storage worker is handed for one deletion.
struct CaptureDeletionWork {
  support::Iso8601Instant at;              // ages are measured from this instant
  std::optional<HistoryDocument> history;  // saved first, when the deletion shortens it
  CaptureDeletionScope scope;
  DeletionTicket ticket;
  bool execute = false;  // false: plan only, for a preview

  bool operator==(const CaptureDeletionWork&) const = default;
};

}  // namespace tarnwick::core
