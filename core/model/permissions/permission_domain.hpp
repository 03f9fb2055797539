#pragma once
// The core's permission state machine. It decides whether an act may use a permission
// (a one-use ticket), when the user must first consent inside the application, when
// macOS is asked, and how the adapter's reports change each entry.
//
// macOS is sent a Request (which may show its dialog) only after the user chose Allow
// in the application's own prompt; inspections are sent freely. At most one inspection
// or request per requirement is outstanding at a time, and a report counts only while
// it answers exactly that outstanding request.
//
// Plain data owned by the core actor; it does no I/O beyond handing requests to the
// permission port, which never waits.

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "core/model/permissions/permission_entry.hpp"
#include "core/model/permissions/permission_gate_result.hpp"
#include "core/model/permissions/permission_port.hpp"
#include "core/model/permissions/permission_report.hpp"
#include "core/model/permissions/permission_request.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/permissions/permission_ticket.hpp"
#include "core/model/permissions/permissions.hpp"

namespace tarnwick::core {

// The result of a gate; `changed` is true only when a consent prompt was opened.
struct PermissionGate {
  PermissionGateResult result;
  bool changed = false;
};

enum class PermissionPromptOutcome {
  UnknownPrompt,    // no entry shows that prompt
  Declined,         // the entry is now userDeclined
  DispatchRequest,  // the entry is now requesting: the caller must dispatch a Request
};

struct PermissionPromptAnswer {
  std::optional<PermissionRequirement> requirement;  // none for an unknown prompt
  PermissionPromptOutcome outcome;
};

template <typename T>
using PerPermissionRequirement = std::array<T, kPermissionRequirementCount>;

struct PermissionDomain {
  Permissions entries;
  PerPermissionRequirement<std::optional<OutstandingPermissionRequest>> outstanding{};
  // The last sequence number issued per requirement.
  PerPermissionRequirement<std::uint64_t> sequences{};
  // Requirements whose inspection waits for their outstanding Request to finish.
  PerPermissionRequirement<bool> queued_inspections{};
  std::map<std::uint64_t, RegisteredPermissionTicket> tickets;
  std::uint64_t next_request_token = 0;
  std::uint64_t next_ticket_id = 0;
  std::uint64_t next_prompt_number = 0;

  // A copy of the five entries, for the snapshot and for capability checks.
  Permissions projection() const { return entries; }

  PermissionGate gate(PermissionRequirement requirement);

  // Hands an Inspect or a Request to the adapter, coalescing with what is outstanding.
  PermissionDispatch dispatch(const PermissionPort& port, PermissionRequirement requirement,
                              PermissionRequestKind kind);

  PermissionReportApply apply_report(const PermissionReport& report);

  // Removes the requirement from the queued inspections; true when it was queued.
  bool take_queued_inspection(PermissionRequirement requirement);

  // The requirement whose entry shows the prompt, in requirement order.
  std::optional<PermissionRequirement> prompt_requirement(const PermissionPromptId& id) const;

  PermissionPromptAnswer answer_prompt(const PermissionPromptId& id, bool allow);

  // Redeems a ticket for the requirement. Whatever the answer, the ticket's id cannot be
  // redeemed again.
  bool consume_ticket(const PermissionTicket& ticket, PermissionRequirement requirement);

  // A Request could not be handed to the adapter.
  void dispatch_failed(PermissionRequirement requirement);
};

}  // namespace tarnwick::core
