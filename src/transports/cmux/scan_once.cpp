/*
 * Turns the state of a running cmux into one scan result. The handshake picks the endpoint, the
 * tree request lists the surfaces, and each surface becomes a session fact at the same index.
 * Health replies then mark facts dead, and system reads fill in missing details. A failure in the
 * handshake or the tree ends the scan with a refusal, whereas a failed health request or system
 * read only leaves facts less complete.
 */
#include "src/transports/cmux/scan_once.hpp"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_set>

#include "platform/linux_process_info.hpp"
#include "platform/process_listing.hpp"
#include "src/transports/cmux/handshake.hpp"
#include "src/transports/cmux/reply_readers.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/json.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::cmux {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Every fact of the workspace is dead unless health lists its surface.
void mark_dead_surfaces(std::vector<core::SessionFact>& facts,
                        const std::vector<TreeSurface>& surfaces, const std::string& workspace,
                        const std::vector<std::pair<std::string, bool>>& listed) {
  std::unordered_set<std::string> alive;
  // Being listed is enough to be alive; the in-window flag plays no part. Ids are compared in
  // lower case, so a difference in letter case does not make a surface look dead.
  for (const auto& [id, in_window] : listed) alive.insert(support::ascii_lowercase(id));
  for (std::size_t i = 0; i < facts.size(); ++i) {
    // facts[i] describes surfaces[i]. Neither vector may be sorted or filtered before this runs.
    if (surfaces[i].workspace_id != workspace) continue;
    facts[i].pane_dead = !alive.contains(support::ascii_lowercase(surfaces[i].surface_id));
  }
}

void mark_health(std::vector<core::SessionFact>& facts, const std::vector<TreeSurface>& surfaces,
                 const EndpointCall& call) {
  // A set gives one request per workspace: five surfaces in two workspaces cost two requests.
  std::set<std::string> workspaces;  // ascending byte order
  for (const TreeSurface& surface : surfaces) workspaces.insert(surface.workspace_id);
  const CallRequest request = [](const EndpointCall& on, std::string_view method,
                                 const nlohmann::json& params) {
    return round_trip_on(on, method, params);
  };
  for (const std::string& workspace : workspaces) {
    auto listed = surface_health(call, request, workspace);
    // Without a usable answer the workspace's facts stay as they are. A usable but empty list is
    // different: it marks all of them dead.
    if (listed) mark_dead_surfaces(facts, surfaces, workspace, *listed);
  }
}

// Fills what the tree does not say, fact by fact, until the budget is spent.
void enrich(std::vector<core::SessionFact>& facts) {
  const auto budget_end = SteadyClock::now() + kEnrichmentBudget;
  platform::LinuxProcessInfo processes;
  for (core::SessionFact& fact : facts) {
    // Tested between facts only, so a read that has begun is not cut short, and the facts after
    // the cut keep what they had.
    if (SteadyClock::now() >= budget_end) return;
    const bool has_tty = fact.tty && !fact.tty->empty();
    // session_from_surface has tried this lookup already, so it is repeated only for facts still
    // without a pid. It comes first because the working directory below is read through the pid.
    if (!fact.pid && has_tty) fact.pid = lane::pid_on_tty(*fact.tty);
    if (support::trim_white_space(fact.cwd).empty() && fact.pid) {
      if (auto cwd = lane::process_cwd(processes, *fact.pid)) fact.cwd = std::move(*cwd);
    }
    if (support::trim_white_space(fact.current_command).empty() && has_tty) {
      if (auto lines = platform::terminal_process_lines(*fact.tty)) {
        // Process lines can hold arbitrary bytes, so they are made valid UTF-8 before the command
        // is picked out.
        if (auto command = lane::foreground_comm_from_ps(support::to_valid_utf8(*lines))) {
          fact.current_command = std::move(*command);
        }
      }
    }
  }
}

core::SocketOutcome listed_on(core::SocketRef socket) {
  core::SocketOutcome outcome;
  outcome.socket = std::move(socket);
  outcome.result = core::SocketResultKind::Listed;
  return outcome;
}

// Gives one outcome per distinct socket path, in order of first appearance: facts on workspaces A,
// B, A give outcomes for A and B.
std::vector<core::SocketOutcome> listed_outcomes(const std::vector<core::SessionFact>& facts) {
  std::vector<core::SocketOutcome> outcomes;
  for (const core::SessionFact& fact : facts) {
    const bool seen = std::any_of(outcomes.begin(), outcomes.end(), [&](const auto& outcome) {
      return std::filesystem::path(outcome.socket.path) == std::filesystem::path(fact.socket.path);
    });
    if (!seen) outcomes.push_back(listed_on(fact.socket));
  }
  // cmux answered but showed no surfaces. That is still a successful listing, so it is reported on
  // the transport's own socket instead of as no outcome.
  if (outcomes.empty()) {
    outcomes.push_back(listed_on(
        core::SocketRef::with_container_label(kTransportSocketPath, kTransportSocketLabel)));
  }
  return outcomes;
}

}  // namespace

core::SocketRef workspace_socket(std::string_view workspace_id) {
  return core::SocketRef::with_container_label("cmux://" + std::string(workspace_id), workspace_id);
}

core::SessionFact session_from_surface(const TreeSurface& surface,
                                       std::optional<AppGeneration> generation,
                                       std::int64_t protocol) {
  core::SessionFact fact;
  if (generation) fact.instance = core::ServerInstanceId{generation->first, generation->second};
  fact.id = surface.surface_id;
  // The workspace reaches the registry as the socket's label; tmux_session stays a
  // tmux-only field.
  fact.title = surface.workspace_title;
  fact.window_id = surface.window_id;
  fact.window_name = surface.title;
  // Surfaces of one workspace get equal sockets, which is what lets listed_outcomes merge them.
  fact.socket = workspace_socket(surface.workspace_id);
  fact.server_version = std::to_string(protocol);
  fact.tty = surface.tty;
  if (surface.tty) fact.pid = lane::pid_on_tty(*surface.tty);
  return fact;
}

// The answer is taken whole or not at all, because mark_dead_surfaces reads absence as death:
// skipping one malformed element would mark a surface dead that cmux did list.
std::optional<std::vector<std::pair<std::string, bool>>> surface_health(
    const EndpointCall& call, const CallRequest& request, std::string_view workspace_id) {
  if (!is_uuid_text(workspace_id)) return std::nullopt;
  auto reply =
      request(call, "surface.health", nlohmann::json{{"workspace_id", std::string(workspace_id)}});
  if (!reply || !reply_id_matches(reply->text, "surface.health")) return std::nullopt;
  auto result = ok_result(reply->text);
  if (!result || !result->is_object()) return std::nullopt;
  auto answered = result->find("workspace_id");
  // A list that belongs to another workspace would make every surface of this one look dead.
  if (answered == result->end() || !answered->is_string() ||
      support::ascii_lowercase(answered->get_ref<const std::string&>()) !=
          support::ascii_lowercase(workspace_id)) {
    return std::nullopt;
  }
  auto listed = result->find("surfaces");
  if (listed == result->end() || !listed->is_array()) return std::nullopt;
  std::vector<std::pair<std::string, bool>> surfaces;
  std::unordered_set<std::string> seen;
  for (const auto& element : *listed) {
    if (!element.is_object()) return std::nullopt;
    auto id = element.find("id");
    if (id == element.end() || !id->is_string() ||
        !is_uuid_text(id->get_ref<const std::string&>())) {
      return std::nullopt;
    }
    // Lower case is used only to find duplicates; the returned id keeps the spelling cmux sent.
    if (!seen.insert(support::ascii_lowercase(id->get_ref<const std::string&>())).second) {
      return std::nullopt;
    }
    auto type = element.find("type");
    auto in_window = element.find("in_window");
    if (type == element.end() || !type->is_string() || in_window == element.end()) {
      return std::nullopt;
    }
    bool flag = false;
    // A terminal must say true or false. Other types may also send null, and their flag stays
    // false even when they send true.
    if (type->get_ref<const std::string&>() == "terminal") {
      if (!in_window->is_boolean()) return std::nullopt;
      flag = in_window->get<bool>();
    } else if (!in_window->is_null() && !in_window->is_boolean()) {
      return std::nullopt;
    }
    surfaces.emplace_back(id->get<std::string>(), flag);
  }
  return surfaces;
}

core::ScanResult scan_once(core::ScanEpoch epoch, const SocketEnvironment& environment,
                           const support::ClockPort& clock) {
  // Covers the handshake, the tree and all health requests together. Enrichment starts its own
  // 1200 ms afterwards, so the two budgets add up to 2700 ms.
  const Deadline deadline = SteadyClock::now() + kScanDeadline;
  auto refused = [&](const EndpointRefusal& refusal) {
    core::ScanResult result = lane::empty_scan_result(core::Transport::Cmux, epoch, clock);
    result.outcomes.push_back(refusal_reason(refusal));
    result.socket_count = result.outcomes.size();
    return result;
  };

  auto accepted = handshake(environment, deadline);
  if (!accepted) return refused(accepted.error());
  // Passing on the handshake's pid ties the later requests to that process: if another cmux takes
  // over the socket in between, they are refused instead of mixing two instances in one result.
  const EndpointCall call{accepted->socket_path, accepted->peer_pid, deadline};
  auto tree = round_trip_on(call, "system.tree", tree_params());
  if (!tree) return refused(tree.error());
  auto surfaces = parse_tree(tree->text);
  if (!surfaces) return refused(surfaces.error());

  std::optional<AppGeneration> generation;
  if (accepted->peer_pid) {
    platform::LinuxProcessInfo processes;
    auto pid = static_cast<std::uint32_t>(*accepted->peer_pid);
    // A pid can be reused after a restart, so it is paired with the process start time. If the
    // start cannot be read, the generation stays empty for all surfaces of this scan.
    if (auto started = lane::process_start_epoch_secs(processes, pid)) {
      generation = AppGeneration{pid, *started};
    }
  }
  // Reached only once the tree has been parsed, so a refused scan leaves the remembered
  // generations untouched.
  for (const TreeSurface& surface : *surfaces) remember_target(surface.surface_id, generation);

  std::vector<core::SessionFact> facts;
  facts.reserve(surfaces->size());
  for (const TreeSurface& surface : *surfaces) {
    facts.push_back(session_from_surface(surface, generation, accepted->protocol));
  }
  mark_health(facts, *surfaces, call);
  enrich(facts);

  core::ScanResult result = lane::empty_scan_result(core::Transport::Cmux, epoch, clock);
  // Must come before the facts are moved into the result below, since the outcomes are built from
  // their sockets.
  result.outcomes = listed_outcomes(facts);
  result.socket_count = result.outcomes.size();
  result.native_facts = adapter_facts(*accepted, true, true);
  result.sessions = std::move(facts);
  return result;
}

}  // namespace tarnwick::transports::cmux
