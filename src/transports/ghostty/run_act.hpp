#pragma once
// One Ghostty act, re-checked from scratch before anything is sent: the session must
// still be listed and the automation ticket redeemed; then Ghostty is read again, a
// paste or Enter goes only to a surface whose foreground process is the agent the
// session was listed with, the act must be the one its authorisation names, and the
// backend must still grant Automation. Only then does the control program type, press
// Return or focus. Ghostty confirms an act with "ok" alone; anything else may have
// typed, so it is Unconfirmed and never retried. Every refusal is Failed.
//
// Threading: blocking; runs in the act lane's blocking job.

#include <optional>
#include <string>

#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "core/model/snapshot/session_entry.hpp"
#include "src/transports/ghostty/lane_equipment.hpp"

namespace tarnwick::transports::ghostty {

// What an act asks for and what it was authorised for.
struct ActView {
  std::optional<std::string> text;  // a paste's payload
  core::SessionKey target;
  core::TransportActKind act = core::TransportActKind::Paste;
  core::TransportActKind authorised = core::TransportActKind::Paste;
};

// The command the session's agent runs as ("claude", "codex", "grok", "opencode"), else
// the session's current command; none when that is blank.
std::optional<std::string> expected_foreground_command(const core::SessionEntry& entry);

core::InjectionOutcome run_act(const std::optional<core::SessionEntry>& entry,
                               const core::ActRequest& request, bool ticket,
                               const LaneEquipment& with);

core::InjectionOutcome dispatch_authorized_act(const ActView& view,
                                               const std::optional<std::string>& expected,
                                               const LaneEquipment& with);

}  // namespace tarnwick::transports::ghostty
