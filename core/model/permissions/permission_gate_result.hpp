#pragma once
// The answer to "may this act use the permission now?".

#include <variant>

#include "core/model/permissions/permission_state.hpp"
#include "core/model/permissions/permission_ticket.hpp"

namespace tarnwick::core {

namespace permission_gate {

// Granted: the act may go ahead once, by redeeming the ticket.
struct Ticket {
  PermissionTicket ticket;
  bool operator==(const Ticket&) const = default;
};
// The user must answer the in-app consent prompt first.
struct AwaitingConsent {
  bool operator==(const AwaitingConsent&) const = default;
};
// macOS is being asked.
struct Requesting {
  bool operator==(const Requesting&) const = default;
};
// Denied or revoked, or switched off by a setting.
struct Refused {
  PermissionState state;
  bool operator==(const Refused&) const = default;
};

}  // namespace permission_gate

using PermissionGateResult = std::variant<permission_gate::Ticket, permission_gate::AwaitingConsent,
                                          permission_gate::Requesting, permission_gate::Refused>;

}  // namespace tarnwick::core
