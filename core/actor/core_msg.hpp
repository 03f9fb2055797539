#pragma once
// The messages the core actor handles, one at a time, in the order they were queued.
// Each kind carries its fields by value and, when the sender waits for an answer, the
// sending end of a one-shot reply slot. A slot dropped unanswered reads as "no answer".
//
// Kinds are listed in declaration order; later kinds join as their payloads do.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/actor/health_entries.hpp"
#include "core/actor/store_port.hpp"
#include "core/actor/toasts.hpp"
#include "core/model/app_snapshot.hpp"
#include "core/model/history_record.hpp"
#include "core/model/permission_requirement.hpp"
#include "core/model/permission_ticket.hpp"
#include "core/model/session_entry.hpp"
#include "core/model/session_key.hpp"
#include "core/model/settings.hpp"
#include "core/model/update_policy.hpp"
#include "support/clock.hpp"
#include "support/concurrency/one_shot.hpp"

namespace tarnwick::core {

template <typename T>
using Reply = typename support::OneShot<T>::Sender;

// The answer of a kind whose reply only acknowledges.
struct Ack {
  bool operator==(const Ack&) const = default;
};

namespace msg {

// The process-wide single-flight slot is held (by a capture, an import, Drop Latest
// Screenshot or the update installer).
struct ReportCaptureActivity {
  bool held = false;
};
struct UpdaterPoll {
  support::WallInstant wall_now;
  Reply<std::optional<updater::Work>> reply;
};
struct UpdaterReport {
  std::uint64_t generation = 0;
  updater::Report report;
};
struct UpdateAction {
  std::uint64_t offer_id = 0;
  bool install = false;
  Reply<bool> reply;
};
// Answered once the store confirmed durability, or at once with false.
struct UpdaterCommit {
  std::uint64_t generation = 0;
  Reply<bool> reply;
};
struct UpdaterRelease {
  std::uint64_t generation = 0;
  std::string problem;
};
struct Snapshot {
  Reply<AppSnapshot> reply;
};
struct History {
  Reply<std::vector<HistoryRecord>> reply;
};
struct SessionEntryQuery {
  SessionKey key;
  Reply<std::optional<SessionEntry>> reply;
};
struct UpdateSettings {
  Settings settings;
  std::optional<std::vector<std::string>> changed_keys;
  support::MonotonicInstant now;
  Reply<PortDispatch> reply;
};
struct ShowToast {
  ToastRequest request;
  Reply<bool> reply;
};
struct DismissToast {
  std::uint64_t id = 0;
  Reply<bool> reply;
};
struct ReportAbnormalTermination {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureCancelled {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureStarted {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportCaptureIgnored {
  support::Iso8601Instant at;
  Reply<Ack> reply;
};
struct ReportStorageDegraded {
  StorageDegradation degradation;
  Reply<Ack> reply;
};
struct ReportPlatformDegraded {
  PlatformDegradation degradation;
  Reply<Ack> reply;
};
struct StartupSweep {
  support::Iso8601Instant at;
  Reply<PortDispatch> reply;
};
// The storage worker's answer to one store job.
struct ReportPortOutcome {
  PortRequestToken token = 0;
  std::uint64_t revision = 0;
  PortOutcome outcome;
};
struct ConsumePermissionTicket {
  PermissionTicket ticket;
  PermissionRequirement requirement = PermissionRequirement::Iterm2Automation;
  Reply<bool> reply;
};
struct ConsumeGrantedPermission {
  PermissionRequirement requirement = PermissionRequirement::Iterm2Automation;
  Reply<bool> reply;
};
// A screen reader (VoiceOver) is running.
struct ReportScreenReader {
  bool active = false;
};

}  // namespace msg

using CoreMsg =
    std::variant<msg::ReportCaptureActivity, msg::UpdaterPoll, msg::UpdaterReport,
                 msg::UpdateAction, msg::UpdaterCommit, msg::UpdaterRelease, msg::Snapshot,
                 msg::History, msg::SessionEntryQuery, msg::UpdateSettings, msg::ShowToast,
                 msg::DismissToast, msg::ReportAbnormalTermination, msg::ReportCaptureCancelled,
                 msg::ReportCaptureStarted, msg::ReportCaptureIgnored, msg::ReportStorageDegraded,
                 msg::ReportPlatformDegraded, msg::StartupSweep, msg::ReportPortOutcome,
                 msg::ConsumePermissionTicket, msg::ConsumeGrantedPermission,
                 msg::ReportScreenReader>;

using CoreQueue = support::BoundedQueue<CoreMsg>;
inline constexpr std::size_t kCoreQueueCapacity = 64;

}  // namespace tarnwick::core
