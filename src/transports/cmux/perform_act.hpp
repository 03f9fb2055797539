#pragma once
// One cmux act on a terminal surface, the act lane's blocking job. Every act makes its
// own handshake under one 1.5 s deadline that bounds all of its requests, and goes on
// only when the cmux on the socket is the generation the last scan saw for the surface
// (a restarted cmux may show another terminal under the same id). Then:
//   paste   only on a cmux that reports whether a paste was delivered or queued; the
//           surface is read before, the paste sent, and the text read back every 25 ms
//           for 1.2 s until the payload shows as new content;
//   Return  "surface.send_key" with "enter", performed only when cmux says it was not
//           queued;
//   focus   with an expected tty, only when the tree ties that terminal to this surface
//           alone; then "surface.focus", the application brought forward, and up to 20
//           read-backs 25 ms apart until the surface is active in the frontmost app.
// An act never retries. No cmux outcome leaves a copy of the text behind, so a partly
// performed act never says one remains.
//
// Threading: perform_act and the acts it runs block; run them as blocking work. The
// applications model must be safe to use from that thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/model/acts_and_probes/act_budget.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"
#include "platform/running_applications.hpp"
#include "src/transports/cmux/remembered_targets.hpp"
#include "src/transports/cmux/round_trip.hpp"
#include "src/transports/cmux/socket_environment.hpp"

namespace tarnwick::transports::cmux {

// The act budget the core's Drop deadline is made from.
inline constexpr auto kActDeadline = std::chrono::duration_cast<std::chrono::milliseconds>(
    core::act_budget(core::Transport::Cmux, core::TransportActKind::Paste));
inline constexpr std::chrono::milliseconds kPasteConfirmBudget{1200};
inline constexpr std::chrono::milliseconds kReadBackInterval{25};
inline constexpr int kFocusReadBacks = 20;

// A copy of the request's target and work, which the job owns.
struct CmuxActWork {
  core::SessionKey target;
  core::ActWork work;
};

CmuxActWork clone_work(const core::ActRequest& request);

core::InjectionOutcome perform_act(const CmuxActWork& act, const SocketEnvironment& environment,
                                   std::optional<AppGeneration> remembered,
                                   const std::optional<std::string>& expected_tty,
                                   platform::RunningApplications& applications);

// The steps of perform_act, each on an accepted endpoint.
core::InjectionOutcome paste_admitted(const EndpointCall& call, bool reports_delivery,
                                      std::string_view surface_id, const std::string& payload);
core::InjectionOutcome paste_with(const EndpointCall& call, std::string_view surface_id,
                                  const std::string& payload);
std::optional<std::string> read_text(const EndpointCall& call, std::string_view surface_id);
core::InjectionOutcome send_enter(const EndpointCall& call, std::string_view surface_id);
// `cmux_pid` is the handshake's peer: the application brought forward and expected in
// front.
core::InjectionOutcome focus(const EndpointCall& call, std::string_view surface_id,
                             const std::optional<std::string>& expected_tty,
                             std::optional<std::int32_t> cmux_pid,
                             platform::RunningApplications& applications);

}  // namespace tarnwick::transports::cmux
