/*
 * Sums five step budgets, each with its own hand-over: 5 s budgets throughout give 5 × 5.5 = 27.5
 * s.
 */
#include "core/actor/drop/drop_deadline.hpp"

namespace tarnwick::core {

std::chrono::nanoseconds drop_deadline_span(Transport transport) {
  return kDropProbes * (probe_budget(transport) + kStepHandOver) +
         act_budget(transport, TransportActKind::Paste) + kStepHandOver +
         act_budget(transport, TransportActKind::Enter) + kStepHandOver;
}

}  // namespace tarnwick::core
