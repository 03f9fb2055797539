/*
 * Decides when a transport may be scanned, using one slot per transport. A due tick on an idle
 * slot hands out a fresh epoch and marks the slot in flight; a due tick on a busy one counts a
 * miss and stretches the wait. Nothing here ends a scan: callers clear in_flight through the
 * pointer from slot(), and until they do the slot yields misses. That pointer is good until slots
 * are added or removed, since they live in a vector.
 */
#include "core/actor/scans/scan_scheduler.hpp"

#include <algorithm>
#include <limits>

namespace tarnwick::core {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint64_t ceil_div(std::uint64_t value, std::uint64_t by) {
  // Rounds up after dividing, because adding `by - 1` first could overflow for large values.
  return value / by + (value % by != 0 ? 1 : 0);
}

}  // namespace

TransportActivation activation_of(const Settings& settings, Transport transport) {
  switch (transport) {
    case Transport::Tmux:
      return settings.tmux_activation;
    case Transport::Iterm2:
      return settings.iterm2_activation;
    case Transport::AppleTerminal:
      return settings.apple_terminal_activation;
    case Transport::Ghostty:
      return settings.ghostty_activation;
    case Transport::Cmux:
      return settings.cmux_activation;
    case Transport::DetectOnly:
      return settings.detect_only_activation;
    case Transport::Muxy:
    case Transport::SshTmux:
      break;
  }
  return TransportActivation::Auto;
}

std::chrono::nanoseconds backed_off(std::chrono::nanoseconds period, std::uint32_t misses) {
  // The cap of 3 limits the factor to 8 and keeps the shift far below the width of the type.
  const auto factor = std::int64_t{1} << std::min<std::uint32_t>(misses, 3);
  const auto ticks = period.count();
  if (ticks > std::numeric_limits<std::int64_t>::max() / factor) {
    return std::chrono::nanoseconds::max();
  }
  return std::chrono::nanoseconds(ticks * factor);
}

std::chrono::seconds scan_period(Transport transport, std::uint64_t socket_count,
                                 std::uint64_t registered_sessions) {
  switch (transport) {
    case Transport::Iterm2:
    case Transport::AppleTerminal:
    case Transport::Ghostty:
    case Transport::DetectOnly:
      return std::chrono::seconds(20);
    default:
      break;
  }
  const std::uint64_t n = std::max<std::uint64_t>(1, socket_count);
  // Capped before doubling, so the seconds fit the signed type. Seven sockets make four pairs and
  // 8 s.
  const std::uint64_t a = 2 * std::min(ceil_div(n, 2), kU32Max);
  // The branch also covers zero sessions, for which the rounded division would give 0 s.
  const std::uint64_t b =
      registered_sessions <= 200 ? 2 : 2 * std::min(ceil_div(registered_sessions, 200), kU32Max);
  return std::chrono::seconds(static_cast<std::int64_t>(std::max(a, b)));
}

ScanScheduler::ScanScheduler(std::vector<Transport> lanes, const Settings& settings,
                             std::optional<support::MonotonicInstant> start)
    : lanes_(std::move(lanes)) {
  // The lanes are stored even so, and lanes() still lists them.
  if (!start) return;
  for (Transport transport : lanes_) {
    if (activation_of(settings, transport) == TransportActivation::ForcedOff) continue;
    add_slot(transport, *start);
  }
}

ScanTick ScanScheduler::on_tick(support::MonotonicInstant now, Transport transport,
                                std::chrono::nanoseconds period) {
  TransportSlot* s = slot(transport);
  if (!s) return {ScanTick::Kind::NoSlot, 0, transport};
  // Tested before in_flight, so a busy slot collects a miss when its due time arrives and not at
  // each tick.
  if (now < s->next_due) return {ScanTick::Kind::NotDue, 0, transport};
  if (s->in_flight) {
    if (s->misses != std::numeric_limits<std::uint32_t>::max()) ++s->misses;
    s->next_due = support::later_by(now, backed_off(period, s->misses));
    return {ScanTick::Kind::Missed, 0, transport};
  }
  const ScanEpoch epoch = next_epoch();
  s->in_flight = epoch;
  // Counted from this tick and not from the old due time, so late ticks cause no burst of catch-up
  // scans.
  s->next_due = support::later_by(now, period);
  return {ScanTick::Kind::Dispatch, epoch, transport};
}

// Starting from 0, the first epoch is 1, which leaves 0 for ticks that send nothing.
ScanEpoch ScanScheduler::next_epoch() {
  if (last_epoch_ != std::numeric_limits<ScanEpoch>::max()) ++last_epoch_;
  return last_epoch_;
}

TransportSlot* ScanScheduler::slot(Transport transport) {
  for (auto& [t, s] : slots_) {
    if (t == transport) return &s;
  }
  return nullptr;
}

const TransportSlot* ScanScheduler::slot(Transport transport) const {
  for (const auto& [t, s] : slots_) {
    if (t == transport) return &s;
  }
  return nullptr;
}

void ScanScheduler::add_slot(Transport transport, support::MonotonicInstant due) {
  // An existing slot keeps its running scan, misses and due time.
  if (slot(transport)) return;
  TransportSlot s;
  s.next_due = due;
  slots_.emplace_back(transport, s);
}

// The epoch counter outlives the slot, so a slot added again later does not reuse the epoch of a
// scan still out.
void ScanScheduler::remove_slot(Transport transport) {
  std::erase_if(slots_, [transport](const auto& entry) { return entry.first == transport; });
}

std::vector<Transport> ScanScheduler::slot_transports() const {
  std::vector<Transport> transports;
  for (const auto& entry : slots_) transports.push_back(entry.first);
  return transports;
}

// Busy slots count too, as their next tick has to record the miss.
std::optional<support::MonotonicInstant> ScanScheduler::earliest_due() const {
  std::optional<support::MonotonicInstant> earliest;
  for (const auto& entry : slots_) {
    if (!earliest || entry.second.next_due < *earliest) earliest = entry.second.next_due;
  }
  return earliest;
}

std::uint64_t ScanSchedule::socket_count(Transport transport) const {
  const auto found = scanned_socket_counts.find(transport);
  // A stored zero is raised to 1 as well, so a reclaim deadline includes at least one unit budget.
  return found == scanned_socket_counts.end() ? 1 : std::max<std::uint64_t>(1, found->second);
}

}  // namespace tarnwick::core
