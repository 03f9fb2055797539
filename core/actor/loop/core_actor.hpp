#pragma once
// The single task that owns the core state. It takes one message at a time from the core
// queue, hands it to its handler, answers the reply slot and goes back for the next. It
// owns no timers and never waits anywhere but on the queue.

#include <memory>
#include <stop_token>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/loop/core_msg.hpp"
#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/frozen_table.hpp"
#include "core/actor/loop/ports.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

class CoreActor {
 public:
  CoreActor(std::unique_ptr<CoreState> state, std::shared_ptr<CoreQueue> queue, PortQueues ports,
            std::shared_ptr<SnapshotCell> cell, std::shared_ptr<const support::ClockPort> clock);
  CoreActor(CoreActor&&) noexcept = default;
  CoreActor& operator=(CoreActor&&) noexcept = default;
  ~CoreActor();

  // Runs until every handle is gone and the queue is empty, or until `stop` is requested
  // (messages still queued then are dropped unanswered). On the way out it releases the
  // state, closes every port queue, closes the snapshot cell, and closes the core queue.
  void run(std::stop_token stop = {});

  // The state before the actor runs (construction and tests).
  CoreState& state() { return *state_; }

 private:
  void dispatch(CoreMsg& message);
  void dispatch_frozen(CoreMsg& message);
  bool frozen() const;
  void shut_down();

  void on(msg::ReportCaptureActivity& m);
  void on(msg::UpdaterPoll& m);
  void on(msg::UpdaterReport& m);
  void on(msg::UpdateAction& m);
  void on(msg::UpdaterCommit& m);
  void on(msg::UpdaterRelease& m);
  void on(msg::Snapshot& m);
  void on(msg::History& m);
  void on(msg::SessionEntryQuery& m);
  void on(msg::UpdateSettings& m);
  void on(msg::ShowToast& m);
  void on(msg::DismissToast& m);
  void on(msg::ReportAbnormalTermination& m);
  void on(msg::ReportCaptureCancelled& m);
  void on(msg::ReportCaptureStarted& m);
  void on(msg::ReportCaptureIgnored& m);
  void on(msg::ReportStorageDegraded& m);
  void on(msg::ReportPlatformDegraded& m);
  void on(msg::StartupSweep& m);
  void on(msg::ReportPortOutcome& m);
  void on(msg::ConsumePermissionTicket& m);
  void on(msg::ConsumeGrantedPermission& m);
  void on(msg::ReportScreenReader& m);

  // The Drop (core_actor_drop.cpp).
  DropPorts drop_ports();
  void on(msg::BeginDrop& m);
  void on(msg::BeginDropWithBundle& m);
  void on(msg::SelectDropTarget& m);
  void on(msg::SelectLastSuccessfulTarget& m);
  void on(msg::SelectSlotTarget& m);
  void on(msg::ReportProbe& m);
  void on(msg::ReportAct& m);
  void on(msg::DropDeadlineTick& m);
  void on(msg::MarkDropPresentedIf& m);
  void on(msg::CancelDropUnlessPresented& m);
  void on(msg::CancelDropIf& m);
  void on(msg::ConfirmDrop& m);
  void on(msg::DeclineDrop& m);
  void on(msg::RetargetDropIf& m);
  // Bundle edits, browse and session jump (core_actor_browse.cpp).
  void on(msg::EditContextBundle& m);
  void on(msg::ApplyContextBundleInput& m);
  void on(msg::RefuseDropBundleItem& m);
  void on(msg::BeginBrowse& m);
  void on(msg::CancelBrowse& m);
  void on(msg::JumpToSession& m);
  void on(msg::JumpToSessionSlot& m);
  void on(msg::ReportRemoteStage& m);

  // Permissions, scans, SSH hosts and agent designations (core_actor_services.cpp).
  void on(msg::RequestPermissionTicket& m);
  void on(msg::AnswerPermissionPrompt& m);
  void on(msg::RefreshPermissions& m);
  void on(msg::ReportPermission& m);
  void on(msg::ScanTick& m);
  void on(msg::RequestPriorityScan& m);
  void on(msg::ReportScanOutcome& m);
  void on(msg::AddRemoteHost& m);
  void on(msg::RemoveRemoteHost& m);
  void on(msg::SetSessionAgent& m);
  void on(msg::ClearSessionAgent& m);
  void on(msg::EditPromptLibrary& m);
  void on(msg::PlanHistoryDeletion& m);
  void on(msg::DeleteHistory& m);
  void on(msg::AssignSessionSlot& m);
  void on(msg::EnvironmentStanding& m);
  void on(msg::ResolveSession& m);

  // Jobs on SSH hosts (core_actor_remote.cpp).
  void on(msg::SweepRemoteHost& m);
  void on(msg::ReportRemoteSweep& m);
  void on(msg::CheckRemoteHost& m);
  void on(msg::ReportRemoteCheck& m);
  void on(msg::RequestRemoteScan& m);
  void on(msg::ReportRemoteScan& m);

  std::unique_ptr<CoreState> state_;
  std::shared_ptr<CoreQueue> queue_;
  PortQueues ports_;
  std::shared_ptr<SnapshotCell> cell_;
  // Read by the handlers that stamp the monotonic time of a report themselves.
  std::shared_ptr<const support::ClockPort> clock_;
};

}  // namespace tarnwick::core
