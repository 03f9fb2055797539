#pragma once
// One cmux scan: the handshake, the tree of every window, one session fact per terminal
// surface, the surfaces cmux says are gone marked dead, each fact's pane process, working
// directory and foreground command read from the system, and one outcome per workspace
// (a workspace plays the part a tmux socket plays). A refused endpoint gives no facts
// and one outcome on the transport's own socket saying why.
//
// Threading: scan_once blocks (at most 1.5 s on cmux, and process-table reads for at
// most 1.2 s);
// run it as blocking work. The other functions block only where they say.

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/socket_ref.hpp"
#include "src/transports/cmux/parse_tree.hpp"
#include "src/transports/cmux/remembered_targets.hpp"
#include "src/transports/cmux/round_trip.hpp"
#include "src/transports/cmux/socket_environment.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::cmux {

inline constexpr std::chrono::milliseconds kScanDeadline{1500};
inline constexpr std::chrono::milliseconds kEnrichmentBudget{1200};

// "cmux://{workspace id}", labelled with the workspace id.
core::SocketRef workspace_socket(std::string_view workspace_id);

// The fact of one surface. Reads the process table for the pane process of the surface's
// tty.
core::SessionFact session_from_surface(const TreeSurface& surface,
                                       std::optional<AppGeneration> generation,
                                       std::int64_t protocol);

// A request on an accepted endpoint; round_trip_on in the application.
using CallRequest = std::function<support::Result<PeerReply, EndpointRefusal>(
    const EndpointCall& call, std::string_view method, const nlohmann::json& params)>;

// The workspace's surfaces as "surface.health" lists them, with their in-window flags;
// none when the request fails or the answer is not usable whole (a surface listed
// twice, ignoring case, makes it unusable).
std::optional<std::vector<std::pair<std::string, bool>>> surface_health(
    const EndpointCall& call, const CallRequest& request, std::string_view workspace_id);

core::ScanResult scan_once(core::ScanEpoch epoch, const SocketEnvironment& environment,
                           const support::ClockPort& clock);

}  // namespace tarnwick::transports::cmux
