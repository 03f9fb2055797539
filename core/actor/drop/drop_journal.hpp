#pragma once
// The journal of a Drop: the pins of its images, their one release, and the refusals of
// its validation points. The state machine writes to it; the actor applies the records
// (as store requests and domain events) after every drop handler.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/actor/drop/drop_id.hpp"
#include "core/actor/drop/safety_block_record.hpp"
#include "support/concurrency/unbounded_queue.hpp"

namespace tarnwick::core {

enum class ReleaseDisposition : std::uint8_t {
  Delivered = 0,
  GaveUp = 1,
  Cancelled = 2,
  Abandoned = 3
};

// The release of a Drop's images, written once.
struct DropRelease {
  std::vector<std::string> capture_ids;       // the bundle's, in order
  std::vector<std::string> removed_captures;  // removed in flight and not back in the bundle
  DropId drop_id;
  std::size_t attempts = 0;
  ReleaseDisposition disposition = ReleaseDisposition::Abandoned;

  bool operator==(const DropRelease&) const = default;
};

struct DropPin {
  std::vector<std::string> capture_ids;
  DropId drop_id;

  bool operator==(const DropPin&) const = default;
};

class DropJournal : public SafetyBlockRecorder {
 public:
  virtual void release_active_drop(const DropRelease& release) = 0;
  virtual void pin_active_drop(const std::vector<std::string>& capture_ids, DropId drop_id) = 0;
};

using DropRecord = std::variant<SafetyBlockRecord, DropRelease, DropPin>;

// The journal as the actor keeps it: each record goes onto the Drop's unbounded queue
// without waiting; a record put after the queue was closed is dropped.
class DropJournalHandle final : public DropJournal {
 public:
  explicit DropJournalHandle(std::shared_ptr<support::UnboundedQueue<DropRecord>> queue)
      : queue_(std::move(queue)) {}

  void record_safety_block(const SafetyBlockRecord& record) override { queue_->send(record); }
  void release_active_drop(const DropRelease& release) override { queue_->send(release); }
  void pin_active_drop(const std::vector<std::string>& capture_ids, DropId drop_id) override {
    queue_->send(DropPin{capture_ids, drop_id});
  }

 private:
  std::shared_ptr<support::UnboundedQueue<DropRecord>> queue_;
};

}  // namespace tarnwick::core
