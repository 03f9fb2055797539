/*
 * Takes messages off the core queue one at a time and turns each into calls on the core state;
 * results go to the message's reply slot, and visible changes are published to the snapshot cell.
 * While the update policy holds a commit, the frozen table first decides which messages still
 * reach their handler. The handlers run one after another on the thread in run(), so a message
 * sees the finished effect of the one before. Teardown releases the state, closes ports, cell and
 * queue, and leaves queue_ null as the sign that it is done.
 */
#include "core/actor/loop/core_actor.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::core {

CoreActor::CoreActor(std::unique_ptr<CoreState> state, std::shared_ptr<CoreQueue> queue,
                     PortQueues ports, std::shared_ptr<SnapshotCell> cell,
                     std::shared_ptr<const support::ClockPort> clock)
    : state_(std::move(state)),
      queue_(std::move(queue)),
      ports_(std::move(ports)),
      cell_(std::move(cell)),
      clock_(std::move(clock)) {}

CoreActor::~CoreActor() {
  // Null after run() has returned or after a move, so the teardown happens once.
  if (queue_) shut_down();
}

void CoreActor::run(std::stop_token stop) {
  {
    // A receive blocked on an empty queue would not notice the stop, so the callback closes the
    // queue to wake it. The inner scope destroys the callback, waiting for one still running,
    // before the teardown starts.
    std::stop_callback wake(stop, [queue = queue_] { queue->close(); });
    while (auto message = queue_->receive()) {
      if (stop.stop_requested()) break;
      // Asked anew for each message, since a commit or release handled just before changes the
      // answer.
      if (frozen()) {
        dispatch_frozen(*message);
      } else {
        dispatch(*message);
      }
    }
  }
  shut_down();
}

void CoreActor::shut_down() {
  // The telemetry queue is reached through the state, so it must be closed before the state goes.
  if (state_ && state_->telemetry) state_->telemetry->queue->close();
  // This also drops the reply slot of a pending commit, whose caller then gets no answer.
  state_.reset();
  ports_.close_all();
  cell_->close();
  // Nothing receives any more: refuse new messages and drop the queued ones, so that every
  // waiting sender sees no answer.
  queue_->close();
  while (queue_->try_receive()) {
  }
  queue_.reset();
}

bool CoreActor::frozen() const {
  return std::holds_alternative<updater::Committed>(state_->update_policy.state);
}

void CoreActor::dispatch(CoreMsg& message) {
  std::visit([this](auto& m) { on(m); }, message);
}

void CoreActor::dispatch_frozen(CoreMsg& message) {
  switch (frozen_treatment(message)) {
    case FrozenTreatment::Handle:
      dispatch(message);
      return;
    case FrozenTreatment::AnswerFalse:
      std::visit(Overloaded{[](msg::UpdateAction& m) { m.reply.send(false); },
                            [](msg::UpdaterCommit& m) { m.reply.send(false); }, [](auto&) {}},
                 message);
      return;
    case FrozenTreatment::AnswerNoInstant:
      // An empty instant is still an answer, unlike a dropped reply, which leaves the sender with
      // none.
      if (auto* m = std::get_if<msg::DropDeadlineTick>(&message)) m->reply.send(std::nullopt);
      if (auto* m = std::get_if<msg::ScanTick>(&message)) m->reply.send(std::nullopt);
      return;
    case FrozenTreatment::AnswerNotQueued:
      if (auto* m = std::get_if<msg::UpdateSettings>(&message)) {
        m->reply.send(PortDispatch{PortDispatch::QueueFull{}});
      }
      return;
    case FrozenTreatment::DropUnanswered:
      return;  // the message and its reply slot go with it
  }
}

void CoreActor::on(msg::ReportCaptureActivity& m) {
  CoreState& s = *state_;
  if (m.held == s.capture_active) return;
  s.capture_active = m.held;
  if (m.held) s.clear_update_toast();
  s.publish(*cell_);
}

void CoreActor::on(msg::UpdaterPoll& m) {
  CoreState& s = *state_;
  // Applied before the poll so that a changed setting counts in this very poll.
  s.update_policy.configure(s.snapshot.settings.automatic_update_checks);
  auto work = s.update_policy.poll(m.wall_now);
  if (work) {
    if (work->kind == updater::Work::Kind::Check) s.clear_update_toast();
    s.publish(*cell_);
  }
  m.reply.send(work);
}

void CoreActor::on(msg::UpdaterReport& m) {
  CoreState& s = *state_;
  if (auto problem = s.update_policy.report(m.generation, std::move(m.report))) {
    s.update_problem(*problem);
  }
  s.publish(*cell_);
}

void CoreActor::on(msg::UpdateAction& m) {
  CoreState& s = *state_;
  const bool accepted = s.update_policy.action(m.offer_id, m.install);
  if (accepted) {
    s.clear_update_toast();
    s.publish(*cell_);
  }
  m.reply.send(accepted);
}

void CoreActor::on(msg::UpdaterCommit& m) {
  CoreState& s = *state_;
  // The order matters: with work outstanding the policy is not asked to commit, so a refusal
  // leaves the core unfrozen.
  if (s.has_pending_work() || !s.update_policy.commit(m.generation)) {
    m.reply.send(false);
    return;
  }
  // The policy is committed by now, so the core is frozen from the next message on. If the
  // durability check is queued, no answer goes out here; the reply is kept until the outcome of
  // the check arrives.
  const PortDispatch dispatch = s.dispatch_port_request(persist::CheckDurability{});
  const auto* queued = std::get_if<PortDispatch::Queued>(&dispatch.value);
  if (!queued) {
    // Takes back the commit made above; with no check queued, no outcome would come to end the
    // freeze.
    s.update_policy.release(m.generation);
    s.publish(*cell_);  // shows the health entry the failed hand-over raised
    m.reply.send(false);
    return;
  }
  // An earlier pending commit's caller gets no answer.
  s.pending_commit = PendingCommit{m.generation, queued->token, std::move(m.reply)};
}

void CoreActor::on(msg::UpdaterRelease& m) {
  CoreState& s = *state_;
  // A release the policy does not accept must leave a pending commit untouched.
  if (!s.update_policy.release(m.generation)) return;
  s.pending_commit.reset();
  if (!m.problem.empty()) s.update_problem(m.problem);
  s.publish(*cell_);
}

void CoreActor::on(msg::Snapshot& m) { m.reply.send(*cell_->read().value); }

void CoreActor::on(msg::History& m) { m.reply.send(state_->history.records); }

void CoreActor::on(msg::SessionEntryQuery& m) { m.reply.send(state_->listed_session_entry(m.key)); }

void CoreActor::on(msg::UpdateSettings& m) {
  m.reply.send(state_->update_settings(m.settings, m.changed_keys, m.now, *ports_.scan, *cell_));
}

void CoreActor::on(msg::ShowToast& m) {
  m.reply.send(state_->push_toast(std::move(m.request), *cell_));
}

void CoreActor::on(msg::DismissToast& m) { m.reply.send(state_->dismiss_toast(m.id, *cell_)); }

void CoreActor::on(msg::ReportAbnormalTermination& m) {
  state_->record_abnormal_termination(std::move(m.at));
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportCaptureCancelled& m) {
  state_->record_capture_cancelled(std::move(m.at));
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportCaptureStarted& m) {
  state_->record_capture_started(std::move(m.at));
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportCaptureIgnored& m) {
  state_->record_capture_ignored(std::move(m.at));
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportStorageDegraded& m) {
  state_->push_storage_degradation(m.degradation);
  state_->publish(*cell_);
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportPlatformDegraded& m) {
  state_->push_platform_degradation(m.degradation);
  state_->publish(*cell_);
  m.reply.send(Ack{});
}

void CoreActor::on(msg::StartupSweep& m) {
  CoreState& s = *state_;
  PortDispatch dispatch = s.dispatch_port_request(
      persist::StartupSweep{std::move(m.at), s.snapshot.settings.retention_days});
  // Only a refused hand-over changes the snapshot, and it is published before the answer goes out.
  if (!dispatch.queued()) s.publish(*cell_);
  m.reply.send(std::move(dispatch));
}

void CoreActor::on(msg::ReportPortOutcome& m) {
  state_->apply_port_report(m.token, m.revision, std::move(m.outcome), *cell_);
}

void CoreActor::on(msg::ConsumePermissionTicket& m) {
  m.reply.send(state_->permission_domain.consume_ticket(m.ticket, m.requirement));
}

void CoreActor::on(msg::ConsumeGrantedPermission& m) {
  m.reply.send(state_->consume_granted_automation_ticket(m.requirement));
}

void CoreActor::on(msg::ReportScreenReader& m) { state_->screen_reader_active = m.active; }

}  // namespace tarnwick::core
