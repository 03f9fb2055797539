// The core actor's Drop messages: each hands its fields to the drop handler and answers
// the reply slot. The handlers apply the journal and publish themselves.
#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop_handlers/drop_staging.hpp"
#include "core/actor/loop/core_actor.hpp"

namespace tarnwick::core {
namespace {

// The in-flight Drop's id text equals `drop_id`, byte for byte.
bool drop_in_flight_is(const CoreState& s, const std::string& drop_id) {
  // Testing `flight` first keeps `inner()` from being read when no Drop is in flight; in that case
  // no id matches, whatever its text.
  return s.drop.flight && s.drop.flight->inner().drop_id().display() == drop_id;
}

// A request that names no id passes even with nothing in flight, so the handler called next has to
// cope with an empty slot.
bool expected_in_flight(const CoreState& s, const std::optional<std::string>& expected) {
  return !expected || drop_in_flight_is(s, *expected);
}

}  // namespace

DropPorts CoreActor::drop_ports() {
  // `probe` and `act` are dereferenced, so both must be set before any Drop message arrives. The
  // remote queues go in as plain pointers that `ports_` keeps owning.
  return DropPorts{*ports_.probe, *ports_.act, ports_.remote_staging.get(),
                   ports_.remote_sweep.get(), ports_.remote_scan.get()};
}

void CoreActor::on(msg::BeginDrop& m) {
  // A single capture becomes a bundle of one item, so both ways to begin share `begin_drop`.
  std::vector<ContextBundleItem> items{ContextBundleItem::available(std::move(m.capture_id))};
  m.reply.send(begin_drop(*state_, std::move(items), m.at, *cell_));
}

void CoreActor::on(msg::BeginDropWithBundle& m) {
  m.reply.send(begin_drop(*state_, m.bundle.items(), m.at, *cell_));
}

void CoreActor::on(msg::SelectDropTarget& m) {
  m.reply.send(select_drop_target(*state_, m.correlation, m.key, m.at, m.now, m.context, m.intent,
                                  drop_ports(), *cell_));
}

void CoreActor::on(msg::SelectLastSuccessfulTarget& m) {
  // No slot number here means the last successful target; the slot message passes its number
  // through the same function.
  m.reply.send(select_remembered_target(*state_, std::nullopt, m.correlation, m.expected_key, m.at,
                                        m.now, m.context, drop_ports(), *cell_));
}

void CoreActor::on(msg::SelectSlotTarget& m) {
  m.reply.send(select_remembered_target(*state_, m.slot, m.correlation, m.expected_key, m.at, m.now,
                                        m.context, drop_ports(), *cell_));
}

void CoreActor::on(msg::ReportProbe& m) {
  apply_probe_report(*state_, m.report, clock_->now(), clock_->monotonic_now(), drop_ports(),
                     *cell_);
  // Sent after the report is applied, so a lane that waits for the Ack knows the state already
  // reflects it.
  m.reply.send(Ack{});
}

void CoreActor::on(msg::ReportAct& m) {
  apply_act_report(*state_, m.report, m.at, m.now, drop_ports(), *cell_);
  m.reply.send(Ack{});
}

void CoreActor::on(msg::DropDeadlineTick& m) {
  const auto drop = expire_drop_deadline(*state_, m.now, m.at, drop_ports(), *cell_);
  const auto jump = expire_browse_jump(*state_, m.now, *ports_.act, *cell_);
  // One timer serves both waits: the answer is the sooner deadline still pending, or none. With
  // only a Drop due at `now + span`, a tick at `now` answers that instant and a tick at the
  // deadline answers none.
  m.reply.send(earliest_deadline(drop, jump));
}

void CoreActor::on(msg::MarkDropPresentedIf& m) {
  if (!drop_in_flight_is(*state_, m.drop_id)) {
    m.reply.send(false);
    return;
  }
  // The id is moved only after the comparison above has read it. A stale id such as "drop-999"
  // returns earlier and leaves the existing mark alone.
  state_->presented_drop_id = std::move(m.drop_id);
  m.reply.send(true);
}

void CoreActor::on(msg::CancelDropUnlessPresented& m) {
  CoreState& s = *state_;
  // Compared by id, so a mark left by an earlier Drop does not shield a later one from this
  // cancel.
  const bool presented = s.presented_drop_id == m.drop_id;
  // `cancel_drop` comes last because `&&` stops early: a stale id or a Drop already shown answers
  // false and changes nothing.
  m.reply.send(drop_in_flight_is(s, m.drop_id) && !presented && cancel_drop(s, m.at, *cell_));
}

void CoreActor::on(msg::CancelDropIf& m) {
  m.reply.send(expected_in_flight(*state_, m.expected_drop_id) &&
               cancel_drop(*state_, m.at, *cell_));
}

void CoreActor::on(msg::ConfirmDrop& m) {
  m.reply.send(confirm_drop(*state_, m.confirmation_id, m.at, clock_->monotonic_now(), drop_ports(),
                            *cell_));
}

void CoreActor::on(msg::DeclineDrop& m) {
  m.reply.send(decline_drop(*state_, m.confirmation_id, m.at, *cell_));
}

void CoreActor::on(msg::RetargetDropIf& m) {
  if (!expected_in_flight(*state_, m.expected_drop_id)) {
    m.reply.send(false);
    return;
  }
  m.reply.send(retarget_drop(*state_, m.at, *cell_));
}

void CoreActor::on(msg::ReportRemoteStage& m) {
  // Must run before the Drop's own step: it takes the outcome by move, and the second call gets
  // just the token, so it can learn the result only through the state.
  apply_remote_stage_report(*state_, m.token, m.alias, std::move(m.outcome),
                            ports_.remote_sweep.get(), *cell_);
  apply_drop_stage_report(*state_, m.token, m.at, clock_->monotonic_now(), drop_ports(), *cell_);
}

}  // namespace tarnwick::core
