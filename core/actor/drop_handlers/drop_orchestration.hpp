#pragma once
// The Drop in flight as the core actor keeps it, and the handlers that carry it from
// begin_drop to settled: target choice, probes
// and the three validation points, the paste, Enter and focus, the one deadline, the
// journal, failure parking and settling. The state lives in CoreState::drop; the
// handlers are free functions over CoreState, split by concern into drop_*.cpp files.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/actor/drop/drop_deadline.hpp"
#include "core/actor/drop/drop_fsm.hpp"
#include "core/actor/drop/drop_id.hpp"
#include "core/actor/drop/drop_journal.hpp"
#include "core/actor/drop/drop_payload.hpp"
#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/actor/drop_handlers/drop_timeline.hpp"
#include "core/actor/drop_handlers/ghostty_probe.hpp"
#include "core/actor/loop/id_counter.hpp"
#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/acts_and_probes/failure_cause.hpp"
#include "core/model/context_bundles/context_bundle.hpp"
#include "core/model/context_bundles/drop_context.hpp"
#include "core/model/registry/target.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/snapshot/drop_candidate.hpp"
#include "core/model/snapshot/drop_confirmation.hpp"
#include "support/clock.hpp"
#include "support/concurrency/unbounded_queue.hpp"

namespace tarnwick::core {

// The Drop's deadline is made from the budgets of its steps: see drop_deadline.hpp.
inline constexpr std::size_t kRecentReleases = 32;

enum class DropIntent : std::uint8_t { AttachOnly = 0, AttachAndSend = 1 };

// A transport adapter's fresh look at the pane of the Drop in flight.
struct ProbeReport {
  // The adapter's reading of the pane failed (the pane is gone or unreadable).
  struct ReadingFailed {
    bool operator==(const ReadingFailed&) const = default;
  };
  // The pane is still there (tmux keeps it open), but the program in it has exited.
  struct PaneDead {
    bool operator==(const PaneDead&) const = default;
  };
  // Another tmux server answers for the pane than the one the session was listed from.
  struct ServerReplaced {
    bool operator==(const ServerReplaced&) const = default;
  };
  // No reading was made.
  struct NotRead {
    bool operator==(const NotRead&) const = default;
  };

  std::uint64_t probe = 0;
  support::MonotonicInstant reported_at;
  std::optional<support::MonotonicInstant> observed_at;
  std::variant<PaneObservation, ReadingFailed, PaneDead, ServerReplaced, NotRead> pane = NotRead{};
  ForegroundReading foreground = ForegroundReading::Unknown;
  // What a native adapter (cmux, muxy) reports about its own abilities with the probe;
  // read only for those transports. The core knows every other terminal's facts itself.
  std::optional<NativeAdapterFacts> native_facts;
  // Ghostty only: the surface found for the target, or the failure of the native
  // observation; none when no surface answered.
  std::optional<GhosttyProbeReading> ghostty;

  bool operator==(const ProbeReport&) const = default;
};

// What a page sends with a choice, so the core can tell it was made for this Drop.
struct DropSelectionCorrelation {
  std::string drop_id;
  std::vector<std::string> capture_ids;
  std::optional<std::string> first_available_capture_id;

  bool operator==(const DropSelectionCorrelation&) const = default;
};

struct DropStart {
  struct Started {
    std::string drop_id;
    bool operator==(const Started&) const = default;
  };
  struct Occupied {
    std::string drop_id;
    bool operator==(const Occupied&) const = default;
  };
  std::variant<Started, Occupied> value;
  bool operator==(const DropStart&) const = default;
};

// What the Drop waits for.
struct AwaitedProbe {
  std::uint64_t number = 0;
  PointIndex purpose = 0;
  support::MonotonicInstant sent_at;
  bool operator==(const AwaitedProbe&) const = default;
};
struct AwaitedAct {
  std::uint64_t token = 0;
  TransportActKind kind = TransportActKind::Paste;
  bool operator==(const AwaitedAct&) const = default;
};
struct AwaitedStage {
  std::uint64_t token = 0;
  bool operator==(const AwaitedStage&) const = default;
};
using Awaited = std::variant<std::monostate, AwaitedProbe, AwaitedAct, AwaitedStage>;

// The open confirmation pause.
struct PendingConfirmation {
  std::string id;                          // "confirmation-" and a decimal number
  std::optional<ConfirmationReason> kind;  // none: decided when projected
  std::optional<std::string> target_name;
  bool preview = false;
  std::optional<std::string> first_use_notice;
  bool record_first_use = false;  // confirming records the notice in the settings
};

// The user's confirmation, consumed by the next probe report.
struct ConfirmationGrant {
  DropId drop_id;
  bool stale = false;
};

// Present from target selection until the Drop settles or is parked as failed.
struct DropInjection {
  SessionKey target;
  DropPayload payload;
  std::string selected_command;
  std::string expected_program;
  std::optional<TargetDescriptor> descriptor;
  std::optional<std::string> remote_alias;  // the pending remote step of an SSH Drop
  // An SSH Drop keeps its context to render the payload again with the uploaded paths;
  // its payload points to a request file that must travel with the images.
  DropContext context;
  bool expects_request_file = false;
  std::optional<PendingConfirmation> confirmation;
  support::MonotonicInstant deadline;
  Awaited waiting;
  DropId drop_id;
  std::uint8_t send_grant = 2;  // 1 Attach & Send, 2 attach only
  std::optional<ConfirmationGrant> confirmation_grant;
  bool user_confirmed = false;
  bool paste_block_capable = false;
  DropIntent intent = DropIntent::AttachOnly;
  bool combination = false;  // a pause taken would be for the setting combination
};

struct HistoryDesignation {
  DropId drop_id;
  DropIntent intent = DropIntent::AttachOnly;
  std::optional<TargetDescriptor> descriptor;
  std::optional<TargetDisplay> display;
  std::string prompt;
};

// The last delivered Drop, through which a late report is recognised.
struct SettledDrop {
  std::vector<AwaitedAct> acts;
  std::string target_name;
  std::optional<std::string> capture_id;
  bool sent = false;
  bool remote = false;
};

struct DropOrchestration {
  std::optional<DropFsm> flight;
  std::shared_ptr<support::UnboundedQueue<DropRecord>> journal;
  std::vector<DropRecord> deferred;
  std::deque<DropRelease> recent_releases;
  std::vector<DropCandidate> candidates;
  std::optional<HistoryDesignation> designation;
  std::optional<DropInjection> injection;
  std::optional<FailureCause> failure;
  std::optional<std::uint64_t> failure_toast;
  // The last toast a Drop's outcome made visible; when a Drop begins, it becomes the
  // earlier Drop's, retired when the new Drop's outcome is admitted or the new Drop ends,
  // and by any other toast.
  std::optional<std::uint64_t> notice_toast;
  std::optional<std::uint64_t> earlier_notice_toast;
  std::vector<AwaitedAct> acts;
  std::optional<SettledDrop> settled;
  // What the steps of the Drop's current target took, for the line a failure writes.
  DropTimeline timeline;
  DropIds ids;
  IdCounter confirmation_ids{"confirmation ids are strictly increasing and never reused"};
  std::uint64_t probes_queued = 0;
  std::uint64_t probes_not_queued = 0;
  std::uint64_t pastes = 0;
};

}  // namespace tarnwick::core
