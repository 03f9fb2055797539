/*
 * Appends events to a bounded ring that drops its oldest entry when full, so emitted minus evicted
 * is the number held.
 */
#include "core/actor/notices/domain_events.hpp"

namespace tarnwick::core {

void DomainEventLog::emit(std::string at, std::optional<std::string> drop, DomainEventKind kind) {
  const std::uint64_t sequence = sequences_.take();
  if (ring_.size() >= kCapacity) {
    ring_.pop_front();
    ++evicted_;
  }
  ring_.push_back(DomainEvent{std::move(at), std::move(drop), std::move(kind), sequence});
  ++emitted_;
}

}  // namespace tarnwick::core
