#pragma once
// Per transport, whether its scanning works and whether macOS permissions stand in the
// way of its lane, as the onboarding and settings pages show it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/registry/permission_facts.hpp"
#include "core/model/registry/transport_health.hpp"
#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

// In severity order.
enum class LanePermission { NotRequired, Granted, NeedsPermission, TargetNotRunning };

struct TransportStanding {
  std::uint64_t settled_seq = 0;
  ScanStanding scan;
  Transport transport = Transport::Tmux;
  LanePermission permission = LanePermission::NotRequired;

  bool operator==(const TransportStanding&) const = default;

  // {"transport", "scan", "permission", "settledSeq"}.
  support::Json to_json() const;
};

struct EnvironmentReport {
  bool report_pending = false;
  bool first_drop_pending = false;
  bool consent_pending = false;
  std::vector<TransportStanding> transports;

  // {"reportPending", "firstDropPending", "consentPending", "transports"}.
  support::Json to_json() const;
  // The same, compact.
  std::string body() const;
};

namespace environment {
// One standing per transport, in transport order.
std::vector<TransportStanding> project(
    const std::array<std::optional<ScanRecord>, kTransportCount>& records,
    const PermissionFacts& permissions);
}  // namespace environment

// {"state": "notYet" | "complete" | "degraded"} or {"state": "unavailable", "cause"}.
support::Json to_json(const ScanStanding& standing);

}  // namespace tarnwick::core
