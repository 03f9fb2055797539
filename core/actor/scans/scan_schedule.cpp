// Scan ticks, dispatch and priority scans: when each local transport is scanned, and
// reclaiming scans that were never answered.

#include <algorithm>
#include <limits>

#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/health_counter.hpp"

namespace tarnwick::core {
namespace {

std::optional<PermissionRequirement> scan_automation(Transport transport) {
  switch (transport) {
    case Transport::Iterm2:
      return PermissionRequirement::Iterm2Automation;
    case Transport::AppleTerminal:
      return PermissionRequirement::TerminalAutomation;
    case Transport::Ghostty:
      return PermissionRequirement::GhosttyAutomation;
    default:
      return std::nullopt;
  }
}

// 2 × period + n × unit budget, saturating.
std::chrono::nanoseconds reclaim_span(std::chrono::nanoseconds period, std::uint64_t units,
                                      std::chrono::nanoseconds unit_budget) {
  using Rep = std::chrono::nanoseconds::rep;
  // Rep is signed, so each sum below is tested against this limit before it is done.
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  const auto n = static_cast<Rep>(std::min<std::uint64_t>(units, 4'294'967'295ULL));
  const Rep budget = unit_budget.count();
  // The zero test comes first because the overflow check divides by the budget.
  const Rep spread = budget != 0 && n > kMax / budget ? kMax : n * budget;
  const Rep twice = period.count() > kMax / 2 ? kMax : 2 * period.count();
  // With a 2 s period, one unit and a budget of 800 ms this gives 4.8 s.
  return std::chrono::nanoseconds(twice > kMax - spread ? kMax : twice + spread);
}

}  // namespace

// Computed afresh at each call, so a new socket count or session total changes the very next due
// time.
std::chrono::nanoseconds CoreState::period_for(Transport transport) const {
  return scan_period(transport, scans.socket_count(transport), registry.sessions().size());
}

// Reclaiming runs before the slots are ticked, and both use the same `now`. The result is the next
// instant a slot falls due, or nullopt without slots; deadlines play no part in it.
std::optional<support::MonotonicInstant> CoreState::on_scan_tick(support::MonotonicInstant now,
                                                                 ScanQueue& queue,
                                                                 SnapshotCell& cell) {
  // Reclaim the scans whose lanes stayed silent past their deadline, oldest token first
  // (the table is ordered by token).
  std::vector<std::pair<PortRequestToken, OutstandingRequest::Scan>> overdue;
  // Overdue scans are copied out first, since erasing from the table inside this loop would
  // invalidate its iterator.
  for (const auto& [token, entry] : outstanding) {
    const auto* scan = std::get_if<OutstandingRequest::Scan>(&entry.value);
    if (scan && scan->deadline <= now) overdue.emplace_back(token, *scan);
  }
  bool changed = false;
  if (!overdue.empty()) {
    for (const auto& [token, scan] : overdue) {
      outstanding.erase(token);
      ++scans.statistics.reclaimed;
      lend_health_ids(health_ids, [&](std::uint64_t& next) {
        registry.observe_transport_failure(scan.transport, ScanFailure::AdapterUnresponsive, next);
      });
      TransportSlot* slot = scans.scheduler.slot(scan.transport);
      // The slot may be gone or may already hold a newer scan. Comparing epochs keeps an old
      // timeout from freeing a scan that is still running.
      if (slot && slot->in_flight == scan.epoch) {
        slot->in_flight.reset();
        // Due a full period from now, so the loop below does not scan this transport again in the
        // same tick.
        slot->next_due = support::later_by(now, period_for(scan.transport));
      }
    }
    changed = reproject_sessions();
    // sync_health stands left of `||` so that it runs even when the projection has already
    // changed.
    changed = registry.sync_health(snapshot.health) || changed;
  }

  for (Transport transport : scans.scheduler.slot_transports()) {
    const auto period = period_for(transport);
    const ScanTick tick = scans.scheduler.on_tick(now, transport, period);
    // The result can be dropped: a refused send has already backed its slot off inside
    // dispatch_scan.
    if (tick.kind == ScanTick::Kind::Dispatch) dispatch_scan(now, tick, period, queue);
  }

  if (changed) publish(cell);
  return scans.scheduler.earliest_due();
}

// Expects the slot to be marked in flight under tick.epoch already. A sent scan gets an entry in
// the outstanding table; a refused one has that mark undone.
ScanDispatch CoreState::dispatch_scan(support::MonotonicInstant now, const ScanTick& tick,
                                      std::chrono::nanoseconds period, ScanQueue& queue) {
  const Transport transport = tick.transport;
  ScanRequest request;
  request.transport = transport;
  request.epoch = tick.epoch;
  if (const auto requirement = scan_automation(transport)) {
    request.automation_ticket = consume_granted_automation_ticket(*requirement);
  }
  // The token is peeked here and taken after the queue accepts the request, so a refused send uses
  // up no number.
  request.token = tokens.peek();
  request.revision = snapshot.revision;
  request.socket_paths = snapshot.settings.tmux_socket_paths;
  request.excluded_socket_paths = snapshot.settings.tmux_excluded_socket_paths;
  request.unit_budget = scan_unit_budget(transport);

  // These are copied because the request is moved into the queue before the deadline and table
  // entry are built.
  const PortRequestToken token = request.token;
  const std::uint64_t revision = request.revision;
  const auto unit_budget = request.unit_budget;
  const support::TrySend sent = queue.try_send(std::move(request));
  if (sent == support::TrySend::Sent) {
    tokens.take();
    const auto deadline =
        support::later_by(now, reclaim_span(period, scans.socket_count(transport), unit_budget));
    outstanding.insert_or_assign(token, OutstandingRequest{OutstandingRequest::Scan{
                                            deadline, tick.epoch, transport, revision}});
    ++scans.statistics.dispatched;
    return ScanDispatch::Dispatched;
  }

  ++scans.statistics.not_queued;
  // No report will come for an unsent scan and no table entry exists to reclaim it, so a slot left
  // in flight would stay blocked.
  if (TransportSlot* slot = scans.scheduler.slot(transport)) {
    slot->in_flight.reset();
    if (tick.kind == ScanTick::Kind::Priority) {
      // Lifts the two-second hold, as no scan went out. The due time set by request_priority_scan
      // stays.
      slot->last_priority_at.reset();
    } else {
      if (slot->misses != std::numeric_limits<std::uint32_t>::max()) ++slot->misses;
      // A first refusal at a 2 s period makes misses 1 and the wait 4 s.
      slot->next_due = support::later_by(now, backed_off(period, slot->misses));
    }
  }
  return sent == support::TrySend::Full ? ScanDispatch::QueueFull : ScanDispatch::QueueClosed;
}

ScanTrigger CoreState::request_priority_scan(support::MonotonicInstant now, Transport transport,
                                             ScanQueue& queue) {
  const auto period = period_for(transport);
  TransportSlot* slot = scans.scheduler.slot(transport);
  if (!slot) return ScanTrigger::NoSlot;
  if (slot->in_flight) return ScanTrigger::Skipped;
  // Exactly two seconds after the last priority scan is already allowed.
  if (slot->last_priority_at && now - *slot->last_priority_at < std::chrono::seconds(2)) {
    return ScanTrigger::Skipped;
  }
  // Slot state is written before dispatching because dispatch_scan takes part of it back on a
  // refusal.
  slot->last_priority_at = now;
  // Moves the regular scan a full period away, so it does not follow right behind this one.
  slot->next_due = support::later_by(now, period);
  const ScanEpoch epoch = scans.scheduler.next_epoch();
  slot->in_flight = epoch;
  switch (dispatch_scan(now, ScanTick{ScanTick::Kind::Priority, epoch, transport}, period, queue)) {
    case ScanDispatch::Dispatched:
      return ScanTrigger::Dispatched;
    case ScanDispatch::QueueFull:
      return ScanTrigger::QueueFull;
    case ScanDispatch::QueueClosed:
      break;
  }
  return ScanTrigger::QueueClosed;
}

}  // namespace tarnwick::core
