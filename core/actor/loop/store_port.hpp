#pragma once
// The store port: the jobs the core hands to the storage worker, the token each is
// outstanding under, the worker's answer, and the sending end of the store queue. The
// core never waits on it: a job that does not fit is dropped and reported.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/actor/drop/drop_journal.hpp"
#include "core/actor/requests/capture_deletion.hpp"
#include "core/model/agents/aliases_document.hpp"
#include "core/model/core_error.hpp"
#include "core/model/history/history_document.hpp"
#include "core/model/registry/last_target.hpp"
#include "core/model/registry/session_slots.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/transport.hpp"
#include "core/model/settings/retention_days.hpp"
#include "core/model/settings/settings.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

// Identity of one store job (and of scans and acts, which share the counter).
using PortRequestToken = std::uint64_t;

// "port-request-" and the decimal number.
std::string port_request_token_text(PortRequestToken token);

// The ten kinds of store job, numbered as the storage worker knows them.
enum class StoreJobKind : std::uint8_t {
  CheckDurability,
  SaveSettings,
  SaveAliases,
  SaveLastTarget,
  SaveSessionSlots,
  SaveHistory,
  StartupSweep,
  ReleaseCaptures,
  PinCaptures,
  DeleteCaptures,
};
inline constexpr std::size_t kStoreJobKindCount = 10;

// What the user is told when a job of the kind could not be handed to the worker.
struct StoreJobTexts {
  std::string_view message;
  std::string_view user_action;
};
StoreJobTexts not_queued_texts(StoreJobKind kind);

// What the user is told when a change cannot be kept because the run does not use its
// data folder: which change, and why the folder was refused. Owned texts.
struct NotKept {
  std::string message;
  std::string user_action;
  bool operator==(const NotKept&) const = default;
};
// None for the jobs that keep nothing the user changed (checks, sweeps, captures).
std::optional<NotKept> not_kept_without_data_folder(StoreJobKind kind,
                                                    std::string_view data_folder_refusal);
// Why nothing more is kept once the data folder was removed while the run went on.
std::string removed_data_folder_refusal();

// The content of "last-target.json": the last successful target, or none.
using LastTargetDocument = std::optional<LastTargetRecord>;
// The content of "session-slots.json": the occupied session-shortcut slots.
using SessionSlotsDocument = std::vector<SessionSlotRecord>;

namespace persist {
// Whether every write of this run reached the disk; asked before an update installs.
struct CheckDurability {
  static constexpr StoreJobKind kKind = StoreJobKind::CheckDurability;
  bool operator==(const CheckDurability&) const = default;
};
struct SaveSettings {
  static constexpr StoreJobKind kKind = StoreJobKind::SaveSettings;
  Settings settings;
  bool operator==(const SaveSettings&) const = default;
};
struct SaveAliases {
  static constexpr StoreJobKind kKind = StoreJobKind::SaveAliases;
  AliasesDocument aliases;
  bool operator==(const SaveAliases&) const = default;
};
struct SaveLastTarget {
  static constexpr StoreJobKind kKind = StoreJobKind::SaveLastTarget;
  LastTargetDocument last_target;
  bool operator==(const SaveLastTarget&) const = default;
};
struct SaveSessionSlots {
  static constexpr StoreJobKind kKind = StoreJobKind::SaveSessionSlots;
  SessionSlotsDocument slots;
  bool operator==(const SaveSessionSlots&) const = default;
};
struct SaveHistory {
  static constexpr StoreJobKind kKind = StoreJobKind::SaveHistory;
  HistoryDocument history;
  bool operator==(const SaveHistory&) const = default;
};
// The start-up cleanup of temporary files, expired captures and logs.
struct StartupSweep {
  static constexpr StoreJobKind kKind = StoreJobKind::StartupSweep;
  support::Iso8601Instant at;
  RetentionDays retention;
  bool operator==(const StartupSweep&) const = default;
};
// Ends the in-use mark of a finished Drop's captures.
struct ReleaseCaptures {
  static constexpr StoreJobKind kKind = StoreJobKind::ReleaseCaptures;
  DropRelease release;
  bool operator==(const ReleaseCaptures&) const = default;
};
// Marks the captures as in use by the Drop in flight.
struct PinCaptures {
  static constexpr StoreJobKind kKind = StoreJobKind::PinCaptures;
  std::vector<std::string> capture_ids;
  std::string drop_id;
  bool operator==(const PinCaptures&) const = default;
};
// Plans, and when asked deletes, captures for History; answered on the work's ticket.
struct DeleteCaptures {
  static constexpr StoreJobKind kKind = StoreJobKind::DeleteCaptures;
  CaptureDeletionWork work;
  bool operator==(const DeleteCaptures&) const = default;
};
}  // namespace persist

// One store job, its alternatives in the order of their kinds.
using PersistRequest =
    std::variant<persist::CheckDurability, persist::SaveSettings, persist::SaveAliases,
                 persist::SaveLastTarget, persist::SaveSessionSlots, persist::SaveHistory,
                 persist::StartupSweep, persist::ReleaseCaptures, persist::PinCaptures,
                 persist::DeleteCaptures>;

StoreJobKind kind_of(const PersistRequest& request);

// What travels on the store queue. The worker echoes token and revision in its answer.
struct PortRequest {
  PersistRequest request;
  PortRequestToken token = 0;
  std::uint64_t revision = 0;  // the snapshot revision when the job was handed over

  bool operator==(const PortRequest&) const = default;
};

// The worker's answer: done, or a problem with the sentence the user is shown.
struct PortOutcome {
  enum class Kind {
    Done,
    NotSaved,
    LastTargetNotSaved,
    SessionSlotNotSaved,
    HistoryNotSaved,
    CleanupIncomplete,
    ScreenshotRecordsNotUpdated,
    // The document is saved in its place, but the folder holding it could not be
    // flushed to disk, so a power loss may take the save back.
    SavedNotFlushed,
  };

  Kind kind = Kind::Done;
  std::string message;  // empty for Done
  // The save found the data folder removed while the run went on: no later save can
  // succeed in this run.
  bool data_folder_removed = false;

  bool operator==(const PortOutcome&) const = default;

  static PortOutcome done() { return {}; }
  bool is_done() const { return kind == Kind::Done; }
};

// The user action shown with a failed outcome (empty for Done).
std::string_view failure_user_action(PortOutcome::Kind kind);

struct PortDispatch;
// What the user is told of a change of theirs that `dispatch` could not hand to storage
// because the run does not use its data folder (whose health entry tells the cause). None
// otherwise: a save that waits for room or fails later shows as a health entry.
std::optional<CoreError> not_kept_refusal(const PortDispatch& dispatch);

// The result of handing one job over.
struct PortDispatch {
  struct Queued {
    PortRequestToken token = 0;
    std::uint64_t revision = 0;
    bool operator==(const Queued&) const = default;
  };
  struct QueueFull {
    bool operator==(const QueueFull&) const = default;
  };
  struct QueueClosed {
    // Set when the queue is closed because the run does not use its data folder, for a
    // job that keeps a change of the user's; none while the run ends.
    std::optional<NotKept> not_kept;
    bool operator==(const QueueClosed&) const = default;
  };

  std::variant<Queued, QueueFull, QueueClosed> value;

  bool operator==(const PortDispatch&) const = default;
  bool queued() const { return std::holds_alternative<Queued>(value); }
};

// What the core keeps under a token until its answer comes.
struct OutstandingRequest {
  struct Scan {
    support::MonotonicInstant deadline;
    ScanEpoch epoch = 0;
    Transport transport = Transport::Tmux;
    std::uint64_t revision = 0;
    bool operator==(const Scan&) const = default;
  };
  struct Store {
    std::uint64_t revision = 0;
    StoreJobKind kind = StoreJobKind::SaveSettings;
    bool operator==(const Store&) const = default;
    // A later save of the same document makes this one's answer moot.
    bool supersedable() const {
      return kind == StoreJobKind::SaveSettings || kind == StoreJobKind::SaveAliases;
    }
  };
  struct Durability {
    std::uint64_t revision = 0;
    bool operator==(const Durability&) const = default;
  };

  std::variant<Scan, Store, Durability> value;

  bool operator==(const OutstandingRequest&) const = default;
};

// Counted only, for diagnostics.
struct StoreStatistics {
  std::uint64_t dispatched = 0;
  std::uint64_t not_queued = 0;
  std::uint64_t applied = 0;
  std::uint64_t failed = 0;
  std::uint64_t superseded = 0;
  std::uint64_t stale = 0;

  bool operator==(const StoreStatistics&) const = default;
};

using StoreQueue = support::BoundedQueue<PortRequest>;

// The core's sending end of the store queue.
class StorePort {
 public:
  static constexpr std::size_t kQueueCapacity = 64;

  explicit StorePort(std::shared_ptr<StoreQueue> queue) : queue_(std::move(queue)) {}

  // Queues the request without waiting; a request not queued is dropped.
  support::TrySend try_dispatch(PortRequest request) const {
    return queue_->try_send(std::move(request));
  }
  void close() const { queue_->close(); }

 private:
  std::shared_ptr<StoreQueue> queue_;
};

}  // namespace tarnwick::core
